#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "resultspage/CallTreeRows.h"

namespace {

using TPaths = std::vector<std::pair<std::vector<std::string>, int>>;

// Stacks of "Unit.Procedure" frames given outermost caller first, each taken some times.
TCallStacks Stacks(const TPaths& paths) {
  TCallStacks stacks;
  std::vector<std::string> names;
  auto frameOf = [&](const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return static_cast<uint32_t>(i);
    names.push_back(name);
    const size_t dot = name.find('.');
    TAddrLocationInfo at{"App.exe", name.substr(0, dot), name.substr(dot + 1), "App.dpr", 1};
    stacks.Frames.push_back({0x401000 + 0x100 * names.size(), at});
    return static_cast<uint32_t>(names.size() - 1);
  };
  stacks.Threads = {{100, "Main"}};
  for (const auto& [path, samples] : paths) {
    std::vector<uint32_t> leafFirst;
    for (auto name = path.rbegin(); name != path.rend(); ++name) leafFirst.push_back(frameOf(*name));
    const uint32_t node = *stacks.InternStack(leafFirst);
    for (int i = 0; i < samples; ++i) stacks.Samples.push_back({node, 0, 0});
  }
  return stacks;
}

// 40 samples. Main and ProcessBlock have 1 Self each (2.5 %), CrunchNumbers 2 (5 % exactly)
// under which Move has 20; Log and LoadFile are smaller branches.
TCallStacks Program() {
  return Stacks({{{"App.Main"}, 1},
                 {{"App.Main", "App.ProcessBlock"}, 1},
                 {{"App.Main", "App.ProcessBlock", "App.CrunchNumbers"}, 2},
                 {{"App.Main", "App.ProcessBlock", "App.CrunchNumbers", "System.Move"}, 20},
                 {{"App.Main", "App.ProcessBlock", "App.Log"}, 6},
                 {{"App.Main", "App.LoadFile"}, 10}});
}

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
  TCallTreeRows rows(TCallTree::Build(Program(), {}));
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
    TCallTreeRows rows(TCallTree::Build(Program(), {}));
    rows.Expand(0);
    rows.Expand(RowNamed(rows, "App.ProcessBlock"));
    rows.Select(RowNamed(rows, c.Selected));
    rows.Collapse(RowNamed(rows, c.Closed));
    EXPECT_EQ(Outline(rows), c.Outline);
  }
}

// The walk follows the most Total and stops at the first node with at least 5 % Self, left
// closed; without such a node it ends on a leaf.
TEST(CallTreeRows, OpenHottestPathStopsAtTheFirstNodeWithEnoughSelf) {
  struct TCase {
    const char* Name;
    TPaths Paths;
    const char* Outline;
  };
  const TCase cases[] = {
      {"program", {},
       "- App.Main\n"
       "  - App.ProcessBlock\n"
       "    + App.CrunchNumbers *\n"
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
       "+ App.Main *\n"
       "  App.Other\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCallTreeRows rows(TCallTree::Build(c.Paths.empty() ? Program() : Stacks(c.Paths), {}));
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
  TCallTreeRows rows(TCallTree::Build(Program(), {}));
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
  const TCallStacks stacks = Program();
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
