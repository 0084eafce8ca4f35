// The compare page's table: the rows' texts, bars and colours, sorting by each column both
// ways, the source of a row in either run, the summary, and what is asked before runs of
// different programs are compared.
#include <gtest/gtest.h>

#include <string>

#include "CallStacksSupport.h"
#include "ResultsModelSupport.h"
#include "foundation/Exceptions.h"
#include "resultspage/CompareRows.h"

namespace {

TAddrLocationInfo Code(const char* unit, const char* proc, int32_t line) {
  return {"App.exe", unit, proc, std::string(unit) + ".pas", line};
}
const TAddrLocationInfo kUser32{"user32.dll", "???", "???", "???", 0};

// 1000 samples each. Hot.Crunch grows by 10 points (40 % to 50 %), Work.Idle shrinks by
// 10.2, Old.Gone leaves (10 %), Fresh.Added comes (11 %): all significant. Work.Process
// shrinks by a point, Tiny.Bit comes with 2 samples and user32.dll stays: none significant.
class CompareRowsTest : public testing::Test {
 protected:
  void SetUp() override {
    AddEntry(base_, Code("Hot", "Crunch", 10), 300);
    AddEntry(base_, Code("Hot", "Crunch", 14), 100);
    AddEntry(base_, Code("Work", "Process", 20), 290);
    AddEntry(base_, Code("Work", "Idle", 40), 200);
    AddEntry(base_, Code("Old", "Gone", 7), 100);
    AddEntry(base_, kUser32, 10);
    AddEntry(next_, Code("Hot", "Crunch", 14), 100);
    AddEntry(next_, Code("Hot", "Crunch", 10), 400);
    AddEntry(next_, Code("Work", "Process", 20), 280);
    AddEntry(next_, Code("Work", "Idle", 40), 98);
    AddEntry(next_, Code("Fresh", "Added", 5), 110);
    AddEntry(next_, Code("Tiny", "Bit", 3), 2);
    AddEntry(next_, kUser32, 10);
    rows_.Compare(Plain(TCompareDepth::Procedures));
  }
  // The plain binomial test, so that the fixture's figures decide alone.
  static TCompareOptions Plain(TCompareDepth depth, bool inclusive = false) {
    TCompareOptions options;
    options.Depth = depth;
    options.Inclusive = inclusive;
    options.Dispersion = 0;
    return options;
  }
  // The names in the order shown.
  std::string Names() const {
    std::string text;
    for (int row = 0; row < rows_.RowCount(); ++row) text += (row ? " " : "") + rows_.Row(row).Name;
    return text;
  }
  // "Procedure|Base|New|Change|Significant kind" of a row.
  std::string Describe(int row) const {
    std::string text;
    for (int column = 0; column < kCompareColumnCount; ++column) text += (column ? "|" : "") + rows_.Text(row, column);
    const char* kinds[] = {" grown", " shrunk", " grey"};
    return text + kinds[static_cast<int>(rows_.Kind(row))];
  }

  TRunResults base_;
  TRunResults next_;
  TCompareRows rows_{base_, next_};
};

// At first in the comparison's order: significant first, each part by the size of its change.
TEST_F(CompareRowsTest, RowsShowTheSharesTheChangeAndItsColour) {
  const char* expected[] = {
      "Fresh.Added||11.00 %|new|yes grown",
      "Work.Idle|20.00 %|9.80 %|-10.20|yes shrunk",
      "Hot.Crunch|40.00 %|50.00 %|+10.00|yes grown",
      "Old.Gone|10.00 %||gone|yes shrunk",
      "Work.Process|29.00 %|28.00 %|-1.00|no grey",
      "Tiny.Bit||0.20 %|new|no grey",
      "user32.dll|1.00 %|1.00 %|0.00|no grey",
  };
  ASSERT_EQ(rows_.RowCount(), static_cast<int>(std::size(expected)));
  for (int row = 0; row < rows_.RowCount(); ++row) EXPECT_EQ(Describe(row), expected[row]) << row;
  EXPECT_EQ(rows_.CurrentSort(), (TColumnSort{kCompareSignificantColumn, TSortDirection::Descending}));

  // Bars in the runs a row is in, none elsewhere.
  const int added = rows_.RowNamed("Fresh.Added"), gone = rows_.RowNamed("Old.Gone");
  EXPECT_EQ(rows_.Ratio(added, kCompareBaseColumn), std::nullopt);
  EXPECT_EQ(rows_.Ratio(added, kCompareNewColumn), std::optional<float>(11.0f));
  EXPECT_EQ(rows_.Ratio(gone, kCompareBaseColumn), std::optional<float>(10.0f));
  EXPECT_EQ(rows_.Ratio(gone, kCompareNewColumn), std::nullopt);
  EXPECT_EQ(rows_.Ratio(gone, kCompareChangeColumn), std::nullopt);
  EXPECT_EQ(rows_.RowNamed("Nowhere"), -1);

  EXPECT_EQ(rows_.Summary(), "Base: 1000 samples, New: 1000 samples; 4 significant changes at 99 %");
  EXPECT_NE(ChangeColour(TChangeKind::Grown), ChangeColour(TChangeKind::Shrunk));
  EXPECT_NE(ChangeColour(TChangeKind::Grown), ChangeColour(TChangeKind::Insignificant));
}

// Every column sorts both ways; equal keys keep the comparison's order (Added before Tiny,
// both absent from the base; Crunch before Gone, both 10 points).
TEST_F(CompareRowsTest, SortsByEveryColumnBothWays) {
  const struct {
    int Column;
    TSortDirection Direction;
    const char* Names;
  } cases[] = {
      {kCompareNameColumn, TSortDirection::Ascending,
       "Fresh.Added Hot.Crunch Old.Gone Tiny.Bit user32.dll Work.Idle Work.Process"},
      {kCompareNameColumn, TSortDirection::Descending,
       "Work.Process Work.Idle user32.dll Tiny.Bit Old.Gone Hot.Crunch Fresh.Added"},
      {kCompareBaseColumn, TSortDirection::Descending,
       "Hot.Crunch Work.Process Work.Idle Old.Gone user32.dll Fresh.Added Tiny.Bit"},
      {kCompareNewColumn, TSortDirection::Ascending,
       "Old.Gone Tiny.Bit user32.dll Work.Idle Fresh.Added Work.Process Hot.Crunch"},
      {kCompareChangeColumn, TSortDirection::Descending,
       "Fresh.Added Hot.Crunch Tiny.Bit user32.dll Work.Process Old.Gone Work.Idle"},
      {kCompareChangeColumn, TSortDirection::Ascending,
       "Work.Idle Old.Gone Work.Process user32.dll Tiny.Bit Hot.Crunch Fresh.Added"},
      {kCompareSignificantColumn, TSortDirection::Ascending,
       "user32.dll Tiny.Bit Work.Process Hot.Crunch Old.Gone Work.Idle Fresh.Added"},
      {kCompareSignificantColumn, TSortDirection::Descending,
       "Fresh.Added Work.Idle Hot.Crunch Old.Gone Work.Process Tiny.Bit user32.dll"},
  };
  for (const auto& c : cases) {
    rows_.Sort({c.Column, c.Direction});
    EXPECT_EQ(Names(), c.Names) << c.Column;
  }
  EXPECT_EQ(TCompareRows::DefaultDirection(kCompareNameColumn), TSortDirection::Ascending);
  for (int column : {kCompareBaseColumn, kCompareNewColumn, kCompareChangeColumn, kCompareSignificantColumn})
    EXPECT_EQ(TCompareRows::DefaultDirection(column), TSortDirection::Descending) << column;

  // Another depth keeps the sort.
  rows_.Sort({kCompareNameColumn, TSortDirection::Ascending});
  rows_.Compare(Plain(TCompareDepth::Units));
  EXPECT_EQ(Names(), "Fresh Hot Old Tiny user32.dll Work");
  EXPECT_EQ(CompareColumnCaption(kCompareNameColumn, TCompareDepth::Units), "Unit");
}

// The source of a row is looked up in the new run first; a row gone from it, in the base.
TEST_F(CompareRowsTest, TheSourceOfARowIsFoundInEitherRun) {
  struct TCase {
    TCompareDepth Depth;
    const char* Row;
    std::optional<TSourcePosition> Position;
    const TRunResults* Run;
  };
  const TCase cases[] = {
      // A procedure at its first line, whichever entry came first.
      {TCompareDepth::Procedures, "Hot.Crunch", TSourcePosition{"Hot", 10, "Hot.pas"}, &next_},
      {TCompareDepth::Procedures, "Old.Gone", TSourcePosition{"Old", 7, "Old.pas"}, &base_},
      {TCompareDepth::Procedures, "user32.dll", std::nullopt, nullptr},
      {TCompareDepth::Units, "Work", TSourcePosition{"Work", 0, ""}, &next_},
      {TCompareDepth::Lines, "Hot.Crunch line 14", TSourcePosition{"Hot", 14, "Hot.pas"}, &next_},
  };
  for (const TCase& c : cases) {
    rows_.Compare(Plain(c.Depth));
    const int row = rows_.RowNamed(c.Row);
    ASSERT_GE(row, 0) << c.Row;
    std::optional<TCompareRows::TRowSource> found = rows_.SourceOf(row);
    EXPECT_EQ(found.has_value(), c.Position.has_value()) << c.Row;
    if (!found || !c.Position) continue;
    EXPECT_EQ(found->Position, *c.Position) << c.Row;
    EXPECT_EQ(found->Run, c.Run) << c.Row;
  }
  EXPECT_EQ(CompareColumnCaption(kCompareNameColumn, TCompareDepth::Lines), "Line");
  EXPECT_EQ(CompareColumnCaption(kCompareNameColumn, TCompareDepth::Procedures), "Procedure");
}

// Inclusive shares come from the call stacks, which both runs need: without them the rows and
// options stay as they were. A caller no sample ended in still has its source.
TEST_F(CompareRowsTest, InclusiveSharesNeedTheStacksOfBothRuns) {
  EXPECT_FALSE(rows_.CanCompareInclusive());
  const std::string before = Describe(0);
  EXPECT_THROW(rows_.Compare(Plain(TCompareDepth::Procedures, true)), Exception);
  EXPECT_EQ(Describe(0), before);
  EXPECT_FALSE(rows_.Options().Inclusive);

  base_.CallStacks = StacksOf({{{"App.Main", "App.Work"}, 10}});
  next_.CallStacks = StacksOf({{{"App.Main", "App.Work"}, 5}, {{"App.Main", "App.Extra"}, 5}});
  ASSERT_TRUE(rows_.CanCompareInclusive());
  rows_.Compare(Plain(TCompareDepth::Procedures, true));
  rows_.Sort({kCompareNameColumn, TSortDirection::Ascending});
  EXPECT_EQ(Describe(0), "App.Extra||50.00 %|new|no grey");
  EXPECT_EQ(Describe(1), "App.Main|100.00 %|100.00 %|0.00|no grey");
  EXPECT_EQ(Describe(2), "App.Work|100.00 %|50.00 %|-50.00|no grey");
  EXPECT_EQ(rows_.Summary(), "Base: 10 samples, New: 10 samples; 0 significant changes at 99 % (inclusive shares)");
  std::optional<TCompareRows::TRowSource> main = rows_.SourceOf(1);
  ASSERT_TRUE(main);
  EXPECT_EQ(main->Position, (TSourcePosition{"App", 1, "App.dpr"}));
}

TEST(CompareRows, CaptionAndTheQuestionAboutDifferentPrograms) {
  EXPECT_EQ(ComparePageCaption("before.txr", "Demo.exe - 14:02:17"), "Compare: before.txr \u2192 Demo.exe - 14:02:17");
  TRunResults app, appAgain, other, unknown;
  AddEntry(app, {"App.exe", "Main", "Run", "Main.pas", 1}, 5);
  AddEntry(appAgain, {"APP.EXE", "Main", "Run", "Main.pas", 1}, 5);
  AddEntry(other, {"Other.exe", "Main", "Run", "Main.pas", 1}, 5);
  AddEntry(unknown, {"user32.dll", "???", "???", "???", 0}, 5);
  EXPECT_EQ(DifferentProgramsQuestion(app, "before.txr", other, "after.txr"),
            "\"before.txr\" is a run of App.exe, \"after.txr\" of Other.exe. Compare runs of different programs all "
            "the same?");
  EXPECT_EQ(DifferentProgramsQuestion(app, "a", appAgain, "b"), std::nullopt);
  EXPECT_EQ(DifferentProgramsQuestion(app, "a", unknown, "b"), std::nullopt);
}

}  // namespace
