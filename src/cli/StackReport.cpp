#include "cli/StackReport.h"

#include <cstdio>

#include "foundation/Exceptions.h"
#include "foundation/StrUtils.h"

TStackFilter StackFilterOf(const TCallStacks& stacks, const TStackReportOptions& options) {
  TStackFilter filter;
  filter.RunningOnly = options.runningOnly;
  if (options.thread.empty()) return filter;
  std::string known;
  for (size_t i = 0; i < stacks.Threads.size(); ++i) {
    const TCallStacks::TThread& thread = stacks.Threads[i];
    if (options.thread == std::to_string(thread.Id) || SameText(options.thread, thread.Name)) {
      filter.Thread = static_cast<uint16_t>(i);
      return filter;
    }
    known += Format("%s%u", known.empty() ? "" : ", ", thread.Id);
    if (!thread.Name.empty()) known += " \"" + thread.Name + "\"";
  }
  throw Exception("No thread \"" + options.thread + "\" in these results; they hold " +
                  (known.empty() ? std::string("none") : known));
}

void PrintCallTree(const TCallStacks& stacks, const TStackReportOptions& options) {
  if (stacks.Empty()) throw Exception("These results hold no call stacks: profile without --no-stacks to record them");
  TCallTree tree = TCallTree::Build(stacks, StackFilterOf(stacks, options));
  const int64_t all = tree.Root().Total;
  std::printf("Total\tSelf\tTotal %%\tProcedure\n");
  if (all == 0) return;
  // Depth first, children by their share, each under its caller.
  std::vector<std::pair<uint32_t, int>> pending{{0, 0}};
  while (!pending.empty()) {
    auto [index, depth] = pending.back();
    pending.pop_back();
    const TCallTree::TNode& node = tree.Nodes()[index];
    const double percent = 100.0 * static_cast<double>(node.Total) / static_cast<double>(all);
    if (index != 0 && percent < options.minPercent) continue;
    std::printf("%lld\t%lld\t%.1f%%\t%s%s\n", static_cast<long long>(node.Total), static_cast<long long>(node.Self),
                percent, std::string(2 * static_cast<size_t>(depth), ' ').c_str(), node.Name.c_str());
    for (auto child = node.Children.rbegin(); child != node.Children.rend(); ++child) pending.push_back({*child, depth + 1});
  }
}
