/*
 * Builds one small run of three stack samples from two threads and checks how its call stacks are
 * interned, saved, loaded, merged and refused when damaged. Each test gets its own run from
 * RunWithStacks, so changing it cannot disturb another. The expected indices rest on the order
 * there: the deep stack is interned first and gives main, ProcessBlock and CrunchNumbers nodes 0,
 * 1 and 2, callers before callees.
 */
#include <gtest/gtest.h>

#include "foundation/FileSystem.h"
#include "results/RunResults.h"
#include "TestSupport.h"

namespace {

using TFrame = TCallStacks::TFrame;

// main > ProcessBlock > CrunchNumbers, twice, and main > ProcessBlock once, of two threads.
std::unique_ptr<TRunResults> RunWithStacks(TAddressWidth width) {
  auto run = std::make_unique<TRunResults>();
  run->AddressWidth = width;
  // The 64-bit base does not fit in 32 bits, so that width really tests wide addresses.
  const TCodeAddress base = width == TAddressWidth::Bits64 ? 0x140000000 : 0x400000;
  auto* info = run->ProfilingInfo.Emplace<TProfilingInfo>();
  info->HitCount = 3;
  info->LocationInfo = {"Demo.exe", "Demo", "CrunchNumbers", "Demo.dpr", 12};
  run->TotalProfilingSamples = 3;
  TCallStacks& stacks = run->CallStacks;
  stacks.Frames = {{base + 0x1010, {"Demo.exe", "Demo", "CrunchNumbers", "Demo.dpr", 12}},
                   {base + 0x1234, {"Demo.exe", "Demo", "ProcessBlock", "Demo.dpr", 30}},
                   {base + 0x1400, {"Demo.exe", "Demo", "main", "Demo.dpr", 50}}};
  // Indices into Frames, leaf first. The shallow stack is the tail of the deep one, so interning
  // it adds no node.
  const uint32_t deep[] = {0, 1, 2}, shallow[] = {1, 2};
  uint32_t deepNode = *stacks.InternStack(deep);
  uint32_t shallowNode = *stacks.InternStack(shallow);
  stacks.Threads = {{100, "Main"}, {204, "Worker 1"}};
  // Each sample holds a node, an index into Threads (not the thread's id) and flags; the first two
  // share a node.
  stacks.Samples = {{deepNode, 0, 0}, {deepNode, 1, TCallStacks::kWaiting}, {shallowNode, 0, 0}};
  return run;
}

TEST(CallStacks, SharedCallersAreStoredOnceAndStacksReadBackLeafFirst) {
  auto run = RunWithStacks(TAddressWidth::Bits32);
  const TCallStacks& stacks = run->CallStacks;
  // main and ProcessBlock are one chain under both stacks.
  EXPECT_EQ(stacks.Nodes.size(), 3u);
  std::vector<uint32_t> frames;
  stacks.StackOf(stacks.Samples[0].Node, frames);
  EXPECT_EQ(frames, (std::vector<uint32_t>{0, 1, 2}));
  // StackOf replaces what the vector held: three frames from the call before become two.
  stacks.StackOf(stacks.Samples[2].Node, frames);
  EXPECT_EQ(frames, (std::vector<uint32_t>{1, 2}));
  TCallStacks copy;
  // An empty stack has no leaf node to name, so the result holds no value.
  EXPECT_FALSE(copy.InternStack({}));
}

TEST(CallStacks, ResultsWithStacksRoundTripInFormat300OfEitherWidth) {
  for (TAddressWidth width : {TAddressWidth::Bits32, TAddressWidth::Bits64}) {
    auto run = RunWithStacks(width);
    TTempDir dir;
    std::string fileName = dir.File("stacks.txr");
    run->SaveToFile(fileName);
    std::vector<uint8_t> bytes = ReadFileBytes(fileName);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 36), TRunResults::kResultsFileHeaderStacks);
    auto loaded = LoadResultsFile(fileName);
    EXPECT_EQ(loaded->AddressWidth, width);
    EXPECT_EQ(loaded->CallStacks.Frames, run->CallStacks.Frames);
    EXPECT_EQ(loaded->CallStacks.Nodes, run->CallStacks.Nodes);
    EXPECT_EQ(loaded->CallStacks.Threads, run->CallStacks.Threads);
    EXPECT_EQ(loaded->CallStacks.Samples, run->CallStacks.Samples);
    // Comparing the whole saved form also covers what the checks above leave out, such as the
    // profiling entries.
    EXPECT_EQ(loaded->SaveToString(), run->SaveToString());
    // The loaded table goes on sharing: a known stack gets its node again.
    const uint32_t deep[] = {0, 1, 2};
    EXPECT_EQ(loaded->CallStacks.InternStack(deep), run->CallStacks.Samples[0].Node);
  }
}

TEST(CallStacks, MergingKeepsBothRunsStacksAndThreadsApart) {
  auto merged = RunWithStacks(TAddressWidth::Bits64);
  auto other = RunWithStacks(TAddressWidth::Bits64);
  other->CallStacks.Frames[0].Location.Line = 13;  // another line: another frame
  merged->MergeResults(std::move(other));
  const TCallStacks& stacks = merged->CallStacks;
  EXPECT_EQ(stacks.Frames.size(), 4u);
  EXPECT_EQ(stacks.Nodes.size(), 4u);  // only the other CrunchNumbers is new
  // Threads are not matched by id: both runs have 100 and 204, yet all four stay, and the source's
  // thread 0 becomes 2.
  EXPECT_EQ(stacks.Threads.size(), 4u);
  ASSERT_EQ(stacks.Samples.size(), 6u);
  EXPECT_EQ(stacks.Samples[3].Thread, 2);
  // The source's shallow stack has only frames known to both runs, so it ends at the node already
  // there.
  EXPECT_EQ(stacks.Samples[5].Node, stacks.Samples[2].Node);
  std::vector<uint32_t> frames;
  stacks.StackOf(stacks.Samples[3].Node, frames);
  // The changed CrunchNumbers is appended as frame 3, while its callers keep frames 1 and 2.
  EXPECT_EQ(frames, (std::vector<uint32_t>{3, 1, 2}));
  EXPECT_EQ(stacks.Inconsistency(), std::nullopt);
}

TEST(CallStacks, DamagedTablesAreRefused) {
  // Each case breaks one field of a valid run. Parent is stored as the node's index plus one, so 3
  // in node 0 points at node 2, and 2 in node 1 points at itself.
  const struct {
    const char* why;
    void (*damage)(TCallStacks&);
    const char* message;
  } cases[] = {
      {"a parent after its node", [](TCallStacks& s) { s.Nodes[0].Parent = 3; },
       "stack node 0 has its caller at node 2, not before it"},
      {"a node its own parent", [](TCallStacks& s) { s.Nodes[1].Parent = 2; }, "stack node 1 has its caller at node 1"},
      {"a frame out of range", [](TCallStacks& s) { s.Nodes[2].Frame = 9; }, "stack node 2 names frame 9 of 3"},
      {"a node out of range", [](TCallStacks& s) { s.Samples[1].Node = 3; }, "sample 1 names stack node 3 of 3"},
      {"a thread out of range", [](TCallStacks& s) { s.Samples[2].Thread = 2; }, "sample 2 names thread 2 of 2"},
  };
  for (const auto& c : cases) {
    auto run = RunWithStacks(TAddressWidth::Bits32);
    c.damage(run->CallStacks);
    TTempDir dir;
    std::string fileName = dir.File("damaged.txr");
    // Saving does not check the tables, so the refusal has to come from loading.
    run->SaveToFile(fileName);
    try {
      LoadResultsFile(fileName);
      // A non-fatal failure, so the remaining cases still run.
      ADD_FAILURE() << c.why << ": loaded";
    } catch (const EReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.why << ": " << e.what();
    }
  }
  // Samples cut short: their count no longer fits in the data, and nothing is read past it.
  std::string values = RunWithStacks(TAddressWidth::Bits32)->SaveToString();
  TRunResults read;
  EXPECT_THROW(read.LoadFromString(values.substr(0, values.size() - 10)), EReadError);
}

}  // namespace
