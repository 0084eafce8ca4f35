// The callers grid: which entity a selection stands for, its label and rows, the "???" row
// of unknown callers, and sorting.
#include <gtest/gtest.h>

#include "PageFixture.h"
#include "resultspage/CallersGrid.h"
#include "resultspage/SourcePosition.h"

namespace {

// "Unit|Procedure|Samples|Local|Global" per row, one row a line.
std::string Rows(const TCallersGrid& grid) {
  std::string text;
  for (int row = 0; row < grid.RowCount(); ++row) {
    for (int column = 0; column < kCallerColumnCount; ++column) text += (column ? "|" : "") + grid.Text(row, column);
    text += "\n";
  }
  return text;
}

// The run's tree with prog.exe, MyUnit, TFoo.Bar and user32.dll's place known.
class CallersGridTest : public testing::Test {
 protected:
  void SetUp() override {
    FillPageRun(data_);
    tree_.FillModules();
    prog_ = &TopNamed(tree_, "prog.exe");
    tree_.Expand(*prog_);
    myUnit_ = &ChildNamed(*prog_, "MyUnit");
    tree_.Expand(*myUnit_);
    bar_ = &ChildNamed(*myUnit_, "TFoo.Bar");
    tree_.Expand(*bar_);
  }
  TProfilingData data_;
  TResultsTree tree_{data_};
  TResultsNode* prog_ = nullptr;
  TResultsNode* myUnit_ = nullptr;
  TResultsNode* bar_ = nullptr;
  TCallersGrid grid_;
};

const char* const kCallsToBar =
    "Prog|Main|45|75.00 %|42.86 %\n"
    "???|???|10|16.67 %|9.52 %\n"
    "Other|Run|5|8.33 %|4.76 %\n";

TEST_F(CallersGridTest, RowsOfEachKindOfSelection) {
  TResultsTree lines(data_);
  lines.SetDepth(TResultsDepth::Procedures);
  lines.SetFilter("MyUnit.TFoo.Bar");
  struct TCase {
    const TResultsNode* Node;
    const char* Label;
    const char* Rows;
  } cases[] = {
      {prog_, " Calls into module prog.exe",
       "Prog|Main|55|64.71 %|52.38 %\nOther|Run|15|17.65 %|14.29 %\n???|???|15|17.65 %|14.29 %\n"},
      {myUnit_, " Calls into unit MyUnit", "Prog|Main|55|78.57 %|52.38 %\n???|???|10|14.29 %|9.52 %\nOther|Run|5|7.14 %|4.76 %\n"},
      // Every sample's caller known: no "???" row.
      {&ChildNamed(*prog_, "Other"), " Calls into unit Other", "Other|Run|10|100.00 %|9.52 %\n"},
      {bar_, " Calls to procedure TFoo.Bar", kCallsToBar},
      {&ChildNamed(*myUnit_, "TFoo.Baz"), " Calls to procedure TFoo.Baz", "Prog|Main|10|100.00 %|9.52 %\n"},
      // A line stands for its procedure: shares of the procedure's 60 samples, not the line's 20.
      {&ChildNamed(*bar_, "Line 12"), " Calls to procedure TFoo.Bar", kCallsToBar},
      {&TopNamed(lines, "TFoo.Bar (Line 12)"), " Calls to procedure TFoo.Bar", kCallsToBar},
      {&TopNamed(tree_, "user32.dll"), " Calls into module user32.dll", "???|???|12|100.00 %|11.43 %\n"},
  };
  for (const TCase& c : cases) {
    grid_.Show(data_, c.Node);
    EXPECT_EQ(grid_.Label(), c.Label) << c.Node->Caption();
    EXPECT_EQ(Rows(grid_), c.Rows) << c.Node->Caption();
  }
  EXPECT_EQ(grid_.EntitySamples(), 12);

  grid_.Show(data_, nullptr);
  EXPECT_EQ(grid_.Label(), "");
  EXPECT_EQ(grid_.RowCount(), 0);
}

// A unit name in two modules: under its module, the unit's procedures and callers are that
// module's alone, so no share passes 100 %.
TEST(CallersGridScope, AUnitUnderItsModuleHasThatModulesCallersAlone) {
  TProfilingData data;
  auto add = [&](const char* module, const char* proc, int32_t hits) {
    auto* info = data.ProfilingInfo.Emplace<TProfilingInfo>();
    info->HitCount = hits;
    info->LocationInfo = At(module, "System", proc, 30);
    info->Callers = {{0x00401000, hits}};
    data.TotalProfilingSamples += hits;
  };
  add("app.exe", "Move", 10);
  add("rtl290.bpl", "Move", 100);
  add("rtl290.bpl", "GetMem", 5);
  data.CallersLocationInfo.Add("00401000", new TAddrLocationInfo(At("app.exe", "Prog", "Main", 20)));
  TResultsTree tree(data);
  tree.FillModules();
  TResultsNode& app = TopNamed(tree, "app.exe");
  tree.Expand(app);
  TResultsNode& system = ChildNamed(app, "System");
  tree.Expand(system);
  EXPECT_EQ(Children(system), "Move:10");
  TResultsNode& move = ChildNamed(system, "Move");
  tree.Expand(move);
  TCallersGrid grid;
  for (const TResultsNode* node : {&system, &move, &ChildNamed(move, "Line 30")}) {
    grid.Show(data, node);
    EXPECT_EQ(Rows(grid), "Prog|Main|10|100.00 %|8.70 %\n") << node->Caption();
  }
}

// A row's entity is its caller, which the source view shows; the "???" row has none.
TEST_F(CallersGridTest, RowsCarryTheirCaller) {
  grid_.Show(data_, bar_);
  ASSERT_EQ(grid_.RowCount(), 3);
  EXPECT_EQ(grid_.Tag(0), 45);
  EXPECT_EQ(SourcePositionOf(grid_.Row(0).Entity.get()), (TSourcePosition{"Prog", 20, "Prog.pas"}));
  EXPECT_EQ(grid_.Row(1).Entity, nullptr);
  EXPECT_EQ(grid_.Tag(1), 10);
}

TEST_F(CallersGridTest, SortsByTextOrTagAndKeepsTheSortForTheNextSelection) {
  EXPECT_EQ(grid_.CurrentSort(), (TColumnSort{kCallerSamplesColumn, TSortDirection::Descending}));
  struct TCase {
    TColumnSort Sort;
    const char* Procedures;
  } cases[] = {
      {{0, TSortDirection::Ascending}, "??? Run Main"},
      {{0, TSortDirection::Descending}, "Main Run ???"},
      {{1, TSortDirection::Ascending}, "??? Main Run"},
      {{1, TSortDirection::Descending}, "Run Main ???"},
      // Equal samples keep the order of the samples sort, the "???" row after the callers.
      {{2, TSortDirection::Ascending}, "Run ??? Main"},
      {{2, TSortDirection::Descending}, "Main Run ???"},
      {{3, TSortDirection::Ascending}, "Run ??? Main"},
      {{4, TSortDirection::Descending}, "Main Run ???"},
  };
  for (const TCase& c : cases) {
    TCallersGrid grid;
    grid.Show(data_, prog_);
    grid.Sort(c.Sort);
    std::string order;
    for (int row = 0; row < grid.RowCount(); ++row) order += (row ? " " : "") + grid.Text(row, kCallerProcedureColumn);
    EXPECT_EQ(order, c.Procedures) << c.Sort.Column;
  }
  grid_.Sort({kCallerUnitColumn, TSortDirection::Ascending});
  grid_.Show(data_, myUnit_);
  EXPECT_EQ(grid_.Text(0, kCallerUnitColumn), "???");
  EXPECT_EQ(TCallersGrid::DefaultDirection(kCallerUnitColumn), TSortDirection::Ascending);
  EXPECT_EQ(TCallersGrid::DefaultDirection(kCallerProcedureColumn), TSortDirection::Ascending);
  for (int column : {kCallerSamplesColumn, kCallerLocalRatioColumn, kCallerGlobalRatioColumn})
    EXPECT_EQ(TCallersGrid::DefaultDirection(column), TSortDirection::Descending) << column;
}

}  // namespace
