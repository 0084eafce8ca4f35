#include <gtest/gtest.h>

#include "resultspage/ThreadChoices.h"

namespace {

// Three threads, the unnamed one sampled most: it comes first after "All threads", and
// the thread with no samples last, still listed.
TEST(ThreadChoices, AllThreadsThenEachByItsSamples) {
  TCallStacks stacks;
  stacks.Frames = {{0x401000, {"App.exe", "App", "Main", "App.dpr", 10}}};
  const uint32_t node = *stacks.InternStack(std::vector<uint32_t>{0});
  stacks.Threads = {{100, "Main"}, {204, ""}, {300, "Idle"}};
  stacks.Samples = {{node, 0, 0}, {node, 1, 0}, {node, 1, TCallStacks::kWaiting}};
  const std::vector<TThreadChoice> choices = ThreadChoices(stacks);
  ASSERT_EQ(choices.size(), 4u);
  EXPECT_EQ(choices[0].Caption, "All threads: 3 samples");
  EXPECT_FALSE(choices[0].Thread.has_value());
  EXPECT_EQ(choices[1].Caption, "Thread 204: 2 samples");
  EXPECT_EQ(choices[1].Thread, std::optional<uint16_t>(1));
  EXPECT_EQ(choices[2].Caption, "Main (100): 1 sample");
  EXPECT_EQ(choices[3].Caption, "Idle (300): 0 samples");
  EXPECT_EQ(choices[3].Thread, std::optional<uint16_t>(2));
}

}  // namespace
