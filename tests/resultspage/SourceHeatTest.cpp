// The heat of the shown source file: which entries and frames are on it, self and total
// samples from hot-spot entries or call stacks, the shades and the gutter texts.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ResultsModelSupport.h"
#include "resultspage/SourceHeat.h"

namespace {

// "line=text#shade" for each line with samples.
std::string Describe(const TSourceHeat& heat) {
  std::string text;
  for (const TLineHeat& line : heat.Lines) {
    if (!text.empty()) text += ' ';
    text += std::to_string(line.Line) + "=" + line.Text + "#" + std::to_string(line.Shade);
  }
  return text;
}

TAddrLocationInfo At(std::string unit, std::string proc, std::string source, int32_t line) {
  return {"App.exe", std::move(unit), std::move(proc), std::move(source), line};
}

// Adds a stack of frames given outermost first, with samples of one thread.
void AddStack(TCallStacks& stacks, const std::vector<uint32_t>& outermostFirst, int samples, uint16_t thread = 0,
              uint8_t flags = 0) {
  std::vector<uint32_t> leafFirst(outermostFirst.rbegin(), outermostFirst.rend());
  const uint32_t node = *stacks.InternStack(leafFirst);
  for (int i = 0; i < samples; ++i) stacks.Samples.push_back({node, thread, flags});
}

// Entries at distinct lines, each in a different place, so that a line says which matched.
std::unique_ptr<TRunResults> EntriesInSeveralFiles() {
  auto results = std::make_unique<TRunResults>();
  TRunResults& data = *results;
  AddEntry(data, At("Unit1", "TFoo.Bar", "C:\\Work\\Src\\Unit1.pas", 10), 7);
  AddEntry(data, At("Unit1", "TFoo.Bar", "unit1.PAS", 11), 3);
  AddEntry(data, At("Unit1", "Helper", "Defines.inc", 20), 2);
  AddEntry(data, At("Unit1", "TFoo.Baz", "???", 30), 5);           // no source name: by unit
  AddEntry(data, At("Unit1", "{Macros.inc}Fill", "", 40), 4);      // an include file's, by its braces
  AddEntry(data, At("Unit2", "Other", "..\\Lib\\Unit2.pas", 50), 9);
  AddEntry(data, At("Unit1", "TFoo.Bar", "Unit1.pas", 0), 8);      // no line: nowhere to show
  AddEntry(data, At("???", "???", "???", 60), 6);
  return results;
}

TEST(SourceHeat, LinesOfTheShownFileWithoutStacks) {
  const auto data = EntriesInSeveralFiles();
  struct TCase {
    TSourcePosition Shown;
    const char* Lines;
  } cases[] = {
      // Folders and letter case aside; an entry without a source name goes by its unit.
      {{"Unit1", 10, "Unit1.pas"}, "10=7#4 11=3#2 30=5#3"},
      {{"Unit1", 10, "D:\\Elsewhere\\UNIT1.pas"}, "10=7#4 11=3#2 30=5#3"},
      {{"Unit1", 20, "Defines.inc"}, "20=2#4"},
      {{"Macros.inc", 40, ""}, "40=4#4"},
      // A unit shown by its name alone: its source as the page would find it.
      {{"Unit1", 0, ""}, "10=7#4 11=3#2 30=5#3"},
      {{"unit2", 0, ""}, "50=9#4"},
      {{"Unit2.pas", 0, ""}, "50=9#4"},
      {{"Unit3", 0, ""}, ""},
      {{"", 0, ""}, ""},
  };
  for (const TCase& c : cases) {
    const TSourceHeat heat = SourceHeatOf(*data, c.Shown, {});
    EXPECT_EQ(Describe(heat), c.Lines) << c.Shown.Name << " " << c.Shown.File;
    EXPECT_FALSE(heat.HasTotals);
    for (const TLineHeat& line : heat.Lines) EXPECT_EQ(line.Total, line.Self);
  }
}

// Equal locations in two entries (after a merge, or in two modules) add up.
TEST(SourceHeat, EntriesOfOneLineAddUp) {
  TRunResults data;
  AddEntry(data, At("System", "Move", "System.pas", 5), 4);
  auto* other = AddEntry(data, At("System", "Move", "System.pas", 5), 6);
  other->LocationInfo.Module = "rtl.bpl";
  const TSourceHeat heat = SourceHeatOf(data, {"System", 5, "System.pas"}, {});
  EXPECT_EQ(Describe(heat), "5=10#4");
  EXPECT_EQ(heat.MaxSelf, 10);
}

TStackFilter Filter(std::optional<uint16_t> thread, bool runningOnly) {
  TStackFilter filter;
  filter.Thread = thread;
  filter.RunningOnly = runningOnly;
  return filter;
}

// Unit1: Main (line 10) calls Work (20, 21), which recurses through Main; Unit2's Leaf
// (line 5) is called from line 10 by a second thread.
std::unique_ptr<TRunResults> RecursiveProgram() {
  auto results = std::make_unique<TRunResults>();
  TRunResults& data = *results;
  // Hot-spot entries that disagree with the stacks: with stacks, the stacks count.
  AddEntry(data, At("Unit1", "Work", "Unit1.pas", 20), 1000);
  TCallStacks& stacks = data.CallStacks;
  stacks.Frames = {{0x1000, At("Unit1", "Main", "Unit1.pas", 10)},
                   {0x2000, At("Unit1", "Work", "Unit1.pas", 20)},
                   {0x2004, At("Unit1", "Work", "Unit1.pas", 21)},
                   {0x3000, At("Unit2", "Leaf", "Unit2.pas", 5)},
                   // Another address of line 10: still one line.
                   {0x1008, At("Unit1", "Main", "Unit1.pas", 10)}};
  stacks.Threads = {{1, "Main"}, {2, "Worker"}};
  AddStack(stacks, {0, 1}, 3);
  AddStack(stacks, {0, 2, 4, 1}, 2);  // line 10 twice, counted once
  AddStack(stacks, {0, 2}, 1, 0, TCallStacks::kWaiting);
  AddStack(stacks, {4, 3}, 4, 1);
  return results;
}

TEST(SourceHeat, SelfAndTotalFromStacksFollowTheFilter) {
  const auto data = RecursiveProgram();
  struct TCase {
    const char* What;
    TStackFilter Filter;
    const char* Lines;
    int64_t MaxSelf, MaxTotal;
  } cases[] = {
      {"all samples", {}, "10=0 / 10#0 20=5 / 5#4 21=1 / 3#1", 5, 10},
      {"one thread", Filter(0, false), "10=0 / 6#0 20=5 / 5#4 21=1 / 3#1", 5, 6},
      {"running only", Filter(std::nullopt, true), "10=0 / 9#0 20=5 / 5#4 21=0 / 2#0", 5, 9},
      {"a thread without samples here", Filter(1, false), "10=0 / 4#0", 0, 4},
  };
  for (const TCase& c : cases) {
    const TSourceHeat heat = SourceHeatOf(*data, {"Unit1", 20, "Unit1.pas"}, c.Filter);
    EXPECT_TRUE(heat.HasTotals);
    EXPECT_EQ(Describe(heat), c.Lines) << c.What;
    EXPECT_EQ(heat.MaxSelf, c.MaxSelf) << c.What;
    EXPECT_EQ(heat.MaxTotal, c.MaxTotal) << c.What;
  }
  EXPECT_EQ(Describe(SourceHeatOf(*data, {"Unit2", 5, "Unit2.pas"}, {})), "5=4 / 4#4");
  // A filter that counts nothing leaves the file cold, frames and all.
  EXPECT_TRUE(SourceHeatOf(*data, {"Unit1", 20, "Unit1.pas"}, Filter(7, false)).Empty());
}

TEST(SourceHeat, FindsLinesBySearch) {
  const TSourceHeat heat = SourceHeatOf(*RecursiveProgram(), {"Unit1", 20, "Unit1.pas"}, {});
  ASSERT_NE(heat.Find(21), nullptr);
  EXPECT_EQ(heat.Find(21)->Total, 3);
  EXPECT_EQ(heat.Find(10)->Self, 0);
  for (int32_t cold : {0, 9, 11, 22}) EXPECT_EQ(heat.Find(cold), nullptr) << cold;
}

TEST(SourceHeat, ShadeByShareOfTheHottestLine) {
  struct TCase {
    int64_t Self, Hottest;
    int Shade;
  } cases[] = {
      {0, 100, 0},  {4, 100, 0},  {5, 100, 1},  {24, 100, 1}, {25, 100, 2},       {49, 100, 2},
      {50, 100, 3}, {74, 100, 3}, {75, 100, 4}, {100, 100, 4}, {1, 1, 4},         {0, 0, 0},
      // Counts of a long run do not overflow.
      {3'000'000'000'000, 4'000'000'000'000, 4},
  };
  for (const TCase& c : cases) EXPECT_EQ(HeatShade(c.Self, c.Hottest), c.Shade) << c.Self << " of " << c.Hottest;
}

TEST(SourceHeat, CompactCounts) {
  struct TCase {
    int64_t Count;
    const char* Text;
  } cases[] = {
      {0, "0"},          {9999, "9999"},     {10000, "10k"},      {12999, "12k"},     {999999, "999k"},
      {1000000, "1M"},   {1299999, "1.2M"},  {9999999, "9.9M"},   {10000000, "10M"},  {123456789, "123M"},
  };
  for (const TCase& c : cases) EXPECT_EQ(CompactCount(c.Count), c.Text) << c.Count;
}

}  // namespace
