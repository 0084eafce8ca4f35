/*
 * Builds a small set of call stacks by hand and checks what the callers grid, the callees grid and
 * the source lookup make of it. Both tests take their own copy from the fixture, so they share no
 * state. One butterfly of a procedure feeds both grids, and a later Show replaces the rows and
 * label of the former.
 */
#include <gtest/gtest.h>

#include "resultspage/StackLinksGrid.h"

namespace {

// App.Main calls App.Render twice and App.Walk once; App.Render calls System.Move once.
// App.Render's frames sit at lines 30 and 34: its source is shown from the lower.
TCallStacks Fixture() {
  TCallStacks stacks;
  stacks.Frames = {{0x401000, {"App.exe", "App", "Main", "App.dpr", 10}},
                   {0x403010, {"App.exe", "App", "Render", "App.dpr", 34}},
                   {0x403000, {"App.exe", "App", "Render", "App.dpr", 30}},
                   {0x402000, {"App.exe", "App", "Walk", "App.dpr", 20}},
                   {0x405000, {"App.exe", "System", "Move", "System.pas", 50}},
                   {0x77005000, {"ntdll.dll", "???", "???", "???", 0}, 0x5000}};
  auto stack = [&](std::vector<uint32_t> leafFirst) { return *stacks.InternStack(leafFirst); };
  const uint32_t render = stack({1, 0}), renderMove = stack({4, 2, 0}), walk = stack({3, 0}), system = stack({5});
  stacks.Threads = {{100, "Main"}};
  stacks.Samples = {{render, 0, 0}, {renderMove, 0, 0}, {walk, 0, 0}, {system, 0, 0}};
  return stacks;
}

TEST(StackLinksGrid, CallersAndCalleesWithTheirShareOfTheProcedure) {
  const TCallStacks stacks = Fixture();
  TStackLinksGrid callers(TStackLinksGrid::TSide::Callers), callees(TStackLinksGrid::TSide::Callees);
  const TButterfly render = Butterfly(stacks, {}, "App.Render");
  callers.Show(render);
  callees.Show(render);
  EXPECT_EQ(callers.Label(), " Callers of App.Render (2 samples)");
  ASSERT_EQ(callers.RowCount(), 1);
  EXPECT_EQ(callers.Text(0, kLinkNameColumn), "App.Main");
  EXPECT_EQ(callers.Text(0, kLinkSamplesColumn), "2");
  EXPECT_EQ(callers.Text(0, kLinkRatioColumn), "100.00 %");
  EXPECT_EQ(callees.Label(), " Callees of App.Render");
  ASSERT_EQ(callees.RowCount(), 1);
  EXPECT_EQ(callees.Text(0, kLinkNameColumn), "System.Move");
  EXPECT_EQ(callees.Text(0, kLinkRatioColumn), "50.00 %");

  // A name no sample holds empties the grid.
  callers.Show(Butterfly(stacks, {}, "App.Nowhere"));
  EXPECT_EQ(callers.RowCount(), 0);
  EXPECT_EQ(callers.Label(), "");
}

TEST(StackLinksGrid, AProceduresSourceIsItsLowestKnownLine) {
  const TCallStacks stacks = Fixture();
  EXPECT_EQ(StackProcedureSource(stacks, "App.Render"), (TSourcePosition{"App", 30, "App.dpr"}));
  EXPECT_EQ(StackProcedureSource(stacks, "System.Move"), (TSourcePosition{"System", 50, "System.pas"}));
  EXPECT_EQ(StackProcedureSource(stacks, "ntdll.dll+0x5000"), std::nullopt);
  EXPECT_EQ(StackProcedureSource(stacks, kWaitingFrame), std::nullopt);
}

}  // namespace
