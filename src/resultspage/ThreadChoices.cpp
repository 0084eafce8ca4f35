/*
 * Counts the samples of each thread in one pass and builds a caption for each, below an entry that
 * stands for all of them.
 */
#include "resultspage/ThreadChoices.h"

#include <algorithm>

namespace {

std::string SamplesText(int64_t samples) {
  return std::to_string(samples) + (samples == 1 ? " sample" : " samples");
}

}  // namespace

std::vector<TThreadChoice> ThreadChoices(const TCallStacks& stacks) {
  std::vector<int64_t> samples(stacks.Threads.size(), 0);
  for (const TCallStacks::TSample& sample : stacks.Samples)
    if (sample.Thread < samples.size()) ++samples[sample.Thread];
  std::vector<TThreadChoice> choices;
  choices.push_back({"All threads: " + SamplesText(static_cast<int64_t>(stacks.Samples.size())), std::nullopt,
                     static_cast<int64_t>(stacks.Samples.size())});
  for (size_t i = 0; i < stacks.Threads.size(); ++i) {
    const TCallStacks::TThread& thread = stacks.Threads[i];
    const std::string id = std::to_string(thread.Id);
    const std::string title = thread.Name.empty() ? "Thread " + id : thread.Name + " (" + id + ")";
    // The index is stored before sorting, so it stays the thread's number in the table wherever
    // the item ends up.
    choices.push_back({title + ": " + SamplesText(samples[i]), static_cast<uint16_t>(i), samples[i]});
  }
  // Sorting starts after the "All threads" item to keep it first; threads with equal counts stay
  // in table order.
  std::stable_sort(choices.begin() + 1, choices.end(),
                   [](const TThreadChoice& a, const TThreadChoice& b) { return a.Samples > b.Samples; });
  return choices;
}
