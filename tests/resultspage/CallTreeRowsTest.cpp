#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CallStacksSupport.h"
#include "resultspage/CallTreeRows.h"

namespace {

// The visible rows, one a line: indented two spaces a level, "+" for a closed branch, "-"
// for an open one, "*" after the selected row.
std::string Outline(const TCallTreeRows& rows) {
  std::string text;
  for (int row = 0; row < rows.RowCount(); ++row) {
    text += std::string(2 * static_cast<size_t>(rows.Depth(row)), ' ');
    text += rows.HasChildren(row) ? (rows.IsExpanded(row) ? "- " : "+ ") : "  ";
    text += rows.Text(row, TCallTreeRows::kEntity);
    text += rows.Selected() == row ? " *\n" : "\n";
  }
  return text;
}

int RowNamed(const TCallTreeRows& rows, const std::string& name) {
  for (int row = 0; row < rows.RowCount(); ++row)
    if (rows.Text(row, TCallTreeRows::kEntity) == name) return row;
  ADD_FAILURE() << "no row " << name;
  return -1;
}

// Rows start below the root; a branch closed and opened again shows its open branches again.
TEST(CallTreeRows, OpensAndClosesBranchesKeepingWhatWasOpenBelow) {
  TCallTreeRows rows(TCallTree::Build(CrunchingProgram(), {}));
  EXPECT_EQ(Outline(rows), "+ App.Main\n");
  EXPECT_FALSE(rows.Collapse(0));
  EXPECT_TRUE(rows.Expand(0));
  EXPECT_FALSE(rows.Expand(0));
  EXPECT_TRUE(rows.Expand(RowNamed(rows, "App.ProcessBlock")));
  EXPECT_FALSE(rows.Expand(RowNamed(rows, "App.Log")));  // a leaf
  EXPECT_EQ(Outline(rows),
            "- App.Main\n"
            "  - App.ProcessBlock\n"
            "    + App.CrunchNumbers\n"
            "      App.Log\n"
            "    App.LoadFile\n");
  EXPECT_EQ(rows.ParentRow(RowNamed(rows, "App.LoadFile")), 0);
  EXPECT_EQ(rows.ParentRow(RowNamed(rows, "App.Log")), RowNamed(rows, "App.ProcessBlock"));
  EXPECT_EQ(rows.ParentRow(0), -1);

  EXPECT_TRUE(rows.Toggle(0));
  EXPECT_EQ(Outline(rows), "+ App.Main\n");
  EXPECT_TRUE(rows.Toggle(0));
  EXPECT_EQ(Outline(rows),
            "- App.Main\n"
            "  - App.ProcessBlock\n"
            "    + App.CrunchNumbers\n"
            "      App.Log\n"
            "    App.LoadFile\n");
}

// A selection hidden by closing a branch moves up to the row closed; one outside stays.
TEST(CallTreeRows, ClosingABranchOverTheSelectionSelectsIt) {
  struct TCase {
    const char* Selected;
    const char* Closed;
    const char* Outline;
  };
  const TCase cases[] = {
      {"App.Log", "App.ProcessBlock", "- App.Main\n  + App.ProcessBlock *\n    App.LoadFile\n"},
      {"App.Log", "App.Main", "+ App.Main *\n"},
      {"App.LoadFile", "App.ProcessBlock", "- App.Main\n  + App.ProcessBlock\n    App.LoadFile *\n"},
      {"App.Main", "App.ProcessBlock", "- App.Main *\n  + App.ProcessBlock\n    App.LoadFile\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Selected) + " closing " + c.Closed);
    TCallTreeRows rows(TCallTree::Build(CrunchingProgram(), {}));
    rows.Expand(0);
    rows.Expand(RowNamed(rows, "App.ProcessBlock"));
    rows.Select(RowNamed(rows, c.Selected));
    rows.Collapse(RowNamed(rows, c.Closed));
    EXPECT_EQ(Outline(rows), c.Outline);
  }
}

// The walk follows the most Total and stops at the first node with at least 5 % Self, opened
// to show its callees; without such a node it ends on a leaf.
TEST(CallTreeRows, OpenHottestPathStopsAtTheFirstNodeWithEnoughSelf) {
  struct TCase {
    const char* Name;
    TStackPaths Paths;
    const char* Outline;
  };
  const TCase cases[] = {
      {"program", {},
       "- App.Main\n"
       "  - App.ProcessBlock\n"
       "    - App.CrunchNumbers *\n"
       "        System.Move\n"
       "      App.Log\n"
       "    App.LoadFile\n"},
      // Under 5 % everywhere above the leaf: 1 Self of 21 in Main, none in A.
      {"leaf", {{{"App.Main"}, 1}, {{"App.Main", "App.A", "App.B"}, 12}, {{"App.Main", "App.A", "App.C"}, 8}},
       "- App.Main\n"
       "  - App.A\n"
       "      App.B *\n"
       "      App.C\n"},
      // The hottest top-level node can stop the walk at once.
      {"top", {{{"App.Main"}, 3}, {{"App.Main", "App.A"}, 5}, {{"App.Other"}, 1}},
       "- App.Main *\n"
       "    App.A\n"
       "  App.Other\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCallTreeRows rows(TCallTree::Build(c.Paths.empty() ? CrunchingProgram() : StacksOf(c.Paths), {}));
    const int row = rows.OpenHottestPath();
    EXPECT_EQ(row, rows.Selected());
    EXPECT_EQ(Outline(rows), c.Outline);
  }
  TCallTreeRows empty(TCallTree::Build(TCallStacks(), {}));
  EXPECT_EQ(empty.OpenHottestPath(), -1);
  EXPECT_EQ(empty.RowCount(), 0);
  EXPECT_FALSE(empty.SelectedNode());
}

// Total and Self as samples; the bar of the Total column as a share of all counted samples.
TEST(CallTreeRows, CellsShowSamplesAndTotalAsAShareOfTheRoot) {
  TCallTreeRows rows(TCallTree::Build(CrunchingProgram(), {}));
  rows.OpenHottestPath();
  struct TCase {
    const char* Name;
    const char* Total;
    const char* Self;
    float Ratio;
  };
  const TCase cases[] = {{"App.Main", "40", "1", 100.0f},
                         {"App.ProcessBlock", "29", "1", 72.5f},
                         {"App.CrunchNumbers", "22", "2", 55.0f},
                         {"App.LoadFile", "10", "10", 25.0f}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int row = RowNamed(rows, c.Name);
    EXPECT_EQ(rows.Text(row, TCallTreeRows::kTotal), c.Total);
    EXPECT_EQ(rows.Text(row, TCallTreeRows::kSelf), c.Self);
    EXPECT_FLOAT_EQ(rows.TotalRatio(row).value_or(-1), c.Ratio);
  }
  EXPECT_EQ(rows.Text(rows.RowCount(), TCallTreeRows::kEntity), "");
  EXPECT_FALSE(rows.TotalRatio(-1));
}

// A path taken before a rebuild finds the same node in the new tree, and nothing in a tree
// without it; switching to the inverted tree and back comes back to the row.
TEST(CallTreeRows, APathSelectsTheSameNodeAfterTheTreeIsReplaced) {
  const TCallStacks stacks = CrunchingProgram();
  TCallTreeRows rows(TCallTree::Build(stacks, {}));
  const std::vector<std::string> hot = rows.PathOf(rows.OpenHottestPath());
  EXPECT_EQ(hot, (std::vector<std::string>{"App.Main", "App.ProcessBlock", "App.CrunchNumbers"}));

  rows.SetTree(TCallTree::BuildInverted(stacks, {}));
  EXPECT_FALSE(rows.SelectedNode());
  EXPECT_EQ(rows.SelectPath(hot), -1);
  EXPECT_FALSE(rows.SelectedNode());
  EXPECT_EQ(Outline(rows),
            "+ System.Move\n"
            "+ App.LoadFile\n"
            "+ App.Log\n"
            "+ App.CrunchNumbers\n"
            "  App.Main\n"
            "+ App.ProcessBlock\n");
  const std::vector<std::string> callers{"System.Move", "App.CrunchNumbers", "App.ProcessBlock"};
  const int row = rows.SelectPath(callers);
  EXPECT_EQ(row, rows.Selected());
  EXPECT_EQ(rows.PathOf(row), callers);
  EXPECT_EQ(rows.Depth(row), 2);

  rows.SetTree(TCallTree::Build(stacks, {}));
  EXPECT_EQ(Outline(rows), "+ App.Main\n");
  EXPECT_EQ(rows.SelectPath(hot), 2);
  EXPECT_EQ(rows.PathOf(2), hot);
  EXPECT_EQ(rows.SelectPath(std::vector<std::string>{}), -1);
}

}  // namespace
