// The results tree: its top level per depth and filter, lazy expanding, sorting and ratios.
#include <gtest/gtest.h>

#include "PageFixture.h"
#include "resultspage/RatioBar.h"
#include "resultspage/ResultsTree.h"

namespace {

// The captions alone, without samples, so that a sort can be checked purely by order. The blank
// goes in only once there is text before it.
std::string Captions(const TResultsNodes& nodes) {
  std::string text;
  for (const auto& node : nodes) text += (text.empty() ? "" : " ") + node->Caption();
  return text;
}

// Sees filled children only: a node that has not been expanded counts none and gives an empty
// string.
std::string ChildCaptions(const TResultsNode& node) {
  std::string text;
  for (int i = 0; i < node.ChildCount(); ++i) text += (text.empty() ? "" : " ") + node.Child(i)->Caption();
  return text;
}

// "+" for a node with an expand button, "-" for a leaf.
std::string Buttons(const TResultsNodes& nodes) {
  // The signs stand in the order of the nodes, so "+-++" beside prog.exe, user32.dll, mylib.dll,
  // app.exe marks user32.dll as the one leaf.
  std::string text;
  for (const auto& node : nodes) text += node->HasChildren() ? '+' : '-';
  return text;
}

// SetUp fills the run after the tree has been constructed on it, so these tests rely on the tree
// reading the data when it fills a level, not when it is made.
class ResultsTreeTest : public testing::Test {
 protected:
  void SetUp() override { FillPageRun(data_); }
  // Setting a filter rebuilds the top level, except at depth Lines, so nodes fetched before a call
  // must not be used after it.
  void Show(TResultsDepth depth, const char* filter) {
    tree_.SetDepth(depth);
    tree_.SetFilter(filter);
  }
  // Declared before the tree, which is constructed from it: members are built in this order and
  // destroyed in reverse, so the data outlives the tree.
  TProfilingData data_;
  TResultsTree tree_{data_};
};

// Ties have a fixed place too. At depth Units, Go:10 comes before TFoo.Baz:10 although the run
// adds TFoo.Baz first, so a changed tie-break shows up here.
TEST_F(ResultsTreeTest, TopLevelFollowsDepthAndFilter) {
  struct TCase {
    TResultsDepth Depth;
    const char* Filter;
    const char* Top;
    const char* Buttons;
    int64_t RootTotal;
  } cases[] = {
      {TResultsDepth::Unfiltered, "All", "prog.exe:85 user32.dll:12 mylib.dll:5 app.exe:3", "+-++", 105},
      // The module tree takes no filter.
      {TResultsDepth::Unfiltered, "MyUnit", "prog.exe:85 user32.dll:12 mylib.dll:5 app.exe:3", "+-++", 105},
      {TResultsDepth::Modules, "prog.exe", "MyUnit:70 Other:10 System.Classes:5", "+++", 85},
      {TResultsDepth::Modules, "aLL", "MyUnit:70 ???:15 Other:10 LibUnit:5 System.Classes:5", "+++++", 105},
      {TResultsDepth::Units, "MyUnit", "TFoo.Bar:60 TFoo.Baz:10", "++", 70},
      {TResultsDepth::Units, "All", "TFoo.Bar:60 Go:10 TFoo.Baz:10 Fn:5 TList.Add:5", "+++++", 90},
      {TResultsDepth::Units, "Nope", "", "", 0},
      {TResultsDepth::Procedures, "MyUnit.TFoo.Bar", "TFoo.Bar (Line 10):40 TFoo.Bar (Line 12):20", "--", 60},
      // Dots in the unit's name too: the split that names real entries wins.
      {TResultsDepth::Procedures, "System.Classes.TList.Add", "TList.Add (Line 100):5", "-", 5},
      // A unit alone.
      {TResultsDepth::Procedures, "Other", "Go (Line 5):10", "-", 10},
      // Lines fold by number across procedures, named after the first one's procedure.
      {TResultsDepth::Procedures, "ALL",
       "TFoo.Bar (Line 10):40 TFoo.Bar (Line 12):20 TFoo.Baz (Line 30):10 Go (Line 5):10 Fn (Line 1):5 TList.Add (Line 100):5",
       "------", 90},
  };
  // One tree serves all the cases in turn, so a depth or filter left over from the case before
  // would show as well.
  for (const TCase& c : cases) {
    Show(c.Depth, c.Filter);
    SCOPED_TRACE(std::to_string(static_cast<int>(c.Depth)) + " " + c.Filter);
    EXPECT_EQ(Level(tree_.TopNodes()), c.Top);
    EXPECT_EQ(Buttons(tree_.TopNodes()), c.Buttons);
    EXPECT_EQ(tree_.RootTotal(), c.RootTotal);
  }
}

TEST_F(ResultsTreeTest, DepthLinesKeepsTheTreeButTakesTheFilter) {
  Show(TResultsDepth::Modules, "prog.exe");
  // Kept only to compare addresses: the same pointer afterwards proves that the nodes were not
  // rebuilt.
  TResultsNode* first = tree_.Top(0);
  Show(TResultsDepth::Lines, "All");
  EXPECT_EQ(tree_.Filter(), "");
  EXPECT_EQ(tree_.Top(0), first);
  EXPECT_EQ(Level(tree_.TopNodes()), "MyUnit:70 Other:10 System.Classes:5");
}

// An executable is expandable even without units; any other module only with them, and
// the extension is compared as it is.
TEST(ResultsTreeModules, ExpandableWhenAnExecutableOrWithUnits) {
  struct TCase {
    const char* Module;
    const char* Unit;
    bool Expandable;
  } cases[] = {
      {"app.exe", "???", true},      {"TOOL.EXE", "???", false},  {"user32.dll", "???", false},
      {"mylib.dll", "LibUnit", true}, {"KERNEL32.DLL", "K", true}, {"app.exe.dll", "???", false},
  };
  // All six modules share one run with a sample each, so they tie, and the checks look them up by
  // caption instead of by position.
  TProfilingData data;
  for (const TCase& c : cases) AddEntry(data, At(c.Module, c.Unit), 1);
  TResultsTree tree(data);
  // No depth or filter is set on this tree, so the module level is filled by hand; on an empty
  // tree TopNamed would fail the test and throw.
  tree.FillModules();
  for (const TCase& c : cases) EXPECT_EQ(TopNamed(tree, c.Module).HasChildren(), c.Expandable) << c.Module;
}

// Expand returns true when it fills a node and false when there is nothing to do, be it a leaf or
// a node already filled. Until then a placeholder stands for the children and ChildCount stays 0.
TEST_F(ResultsTreeTest, ExpandingFillsOneLevelOnce) {
  Show(TResultsDepth::Unfiltered, "All");
  TResultsNode& prog = TopNamed(tree_, "prog.exe");
  EXPECT_TRUE(prog.HasPlaceholder());
  EXPECT_EQ(prog.ChildCount(), 0);
  ASSERT_TRUE(tree_.Expand(prog));
  EXPECT_FALSE(prog.HasPlaceholder());
  EXPECT_EQ(Children(prog), "MyUnit:70 Other:10 System.Classes:5");
  TResultsNode* myUnit = prog.Child(0);
  EXPECT_TRUE(myUnit->HasPlaceholder());
  EXPECT_EQ(myUnit->Parent(), &prog);
  EXPECT_EQ(myUnit->Depth(), 1);

  // A second expansion leaves the nodes, and what is below them, as they are.
  ASSERT_TRUE(tree_.Expand(*myUnit));
  EXPECT_FALSE(tree_.Expand(prog));
  // Same address and, below, the same grandchildren: a refill would have thrown away what was
  // expanded under MyUnit.
  EXPECT_EQ(prog.Child(0), myUnit);
  EXPECT_EQ(Children(*myUnit), "TFoo.Bar:60 TFoo.Baz:10");

  TResultsNode& bar = ChildNamed(*myUnit, "TFoo.Bar");
  ASSERT_TRUE(tree_.Expand(bar));
  EXPECT_EQ(Children(bar), "Line 10:40 Line 12:20");
  TResultsNode& line = *bar.Child(0);
  EXPECT_EQ(line.Kind(), TEntityKind::Line);
  EXPECT_EQ(line.Depth(), 3);
  EXPECT_FALSE(line.HasChildren());
  EXPECT_FALSE(tree_.Expand(line));

  // A leaf stays one; the executable without units shows its "???" unit, which is empty.
  EXPECT_FALSE(tree_.Expand(TopNamed(tree_, "user32.dll")));
  TResultsNode& app = TopNamed(tree_, "app.exe");
  ASSERT_TRUE(tree_.Expand(app));
  EXPECT_EQ(Children(app), "???:3");
  // True although the unit ends up without children: the result tells that a fill took place, not
  // that it found something. Only after it does the node turn into a leaf.
  ASSERT_TRUE(tree_.Expand(*app.Child(0)));
  EXPECT_FALSE(app.Child(0)->HasChildren());

  // Rebuilding makes new, unfilled nodes.
  tree_.SetFilter("All");
  // Fetched anew by name, since the references taken above belong to nodes that the rebuild
  // replaced.
  EXPECT_TRUE(TopNamed(tree_, "prog.exe").HasPlaceholder());
}

// Three moments are checked for each sort: nodes already filled are reordered, nodes expanded
// later come out in the same order, and a rebuilt top level keeps it.
TEST_F(ResultsTreeTest, SortsEveryLevelAndLaterFills) {
  EXPECT_EQ(tree_.CurrentSort(), (TColumnSort{kSamplesColumn, TSortDirection::Descending}));
  struct TCase {
    TColumnSort Sort;
    const char* Modules;
    const char* Units;     // of prog.exe, filled before the sort
    const char* Procedures;  // of MyUnit, filled after it
  } cases[] = {
      {{0, TSortDirection::Ascending}, "app.exe mylib.dll prog.exe user32.dll", "MyUnit Other System.Classes", "TFoo.Bar TFoo.Baz"},
      {{0, TSortDirection::Descending}, "user32.dll prog.exe mylib.dll app.exe", "System.Classes Other MyUnit", "TFoo.Baz TFoo.Bar"},
      {{1, TSortDirection::Ascending}, "app.exe mylib.dll user32.dll prog.exe", "System.Classes Other MyUnit", "TFoo.Baz TFoo.Bar"},
      {{1, TSortDirection::Descending}, "prog.exe user32.dll mylib.dll app.exe", "MyUnit Other System.Classes", "TFoo.Bar TFoo.Baz"},
      {{2, TSortDirection::Ascending}, "app.exe mylib.dll user32.dll prog.exe", "System.Classes Other MyUnit", "TFoo.Baz TFoo.Bar"},
      {{3, TSortDirection::Descending}, "prog.exe user32.dll mylib.dll app.exe", "MyUnit Other System.Classes", "TFoo.Bar TFoo.Baz"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Sort.Column) + (c.Sort.Direction == TSortDirection::Ascending ? " up" : " down"));
    // Starts each case with unexpanded nodes, though still in the sort order of the case before.
    Show(TResultsDepth::Unfiltered, "All");
    TResultsNode& prog = TopNamed(tree_, "prog.exe");
    // Has to come before the sort, so that the units exist and must be moved; MyUnit is left
    // unexpanded until after it.
    tree_.Expand(prog);
    tree_.Sort(c.Sort);
    EXPECT_EQ(Captions(tree_.TopNodes()), c.Modules);
    EXPECT_EQ(ChildCaptions(prog), c.Units);
    // The reference to prog is still good here, as sorting moves nodes without replacing them.
    TResultsNode& myUnit = ChildNamed(prog, "MyUnit");
    tree_.Expand(myUnit);
    EXPECT_EQ(ChildCaptions(myUnit), c.Procedures);
    // So are later rebuilds.
    tree_.SetFilter("All");
    EXPECT_EQ(Captions(tree_.TopNodes()), c.Modules);
  }
  // Names start from A, while the numeric columns start with the largest value.
  EXPECT_EQ(TResultsTree::DefaultDirection(kEntityColumn), TSortDirection::Ascending);
  for (int column : {kSamplesColumn, kLocalRatioColumn, kGlobalRatioColumn})
    EXPECT_EQ(TResultsTree::DefaultDirection(column), TSortDirection::Descending) << column;
}

TEST_F(ResultsTreeTest, LocalRatioIsTheShareOfTheParentOrOfTheTopLevel) {
  // At the top level, of the units shown (85), not of the run (105).
  Show(TResultsDepth::Modules, "prog.exe");
  // 70 samples are 70 / 85 = 82.35 % of the units shown and 70 / 105 = 66.67 % of the run. The
  // reference is finished with before the next Show rebuilds the level.
  const TResultsNode& top = TopNamed(tree_, "MyUnit");
  std::vector<std::string> texts;
  for (int column = 0; column < kTreeColumnCount; ++column) texts.push_back(tree_.Text(top, column));
  EXPECT_EQ(texts, (std::vector<std::string>{"MyUnit", "70", "82.35 %", "66.67 %"}));

  Show(TResultsDepth::Unfiltered, "All");
  TResultsNode& prog = TopNamed(tree_, "prog.exe");
  tree_.Expand(prog);
  TResultsNode& myUnit = ChildNamed(prog, "MyUnit");
  tree_.Expand(myUnit);
  // A module's parent is the whole top level, so both its ratios are 85 / 105. TFoo.Bar has 60 /
  // 70 = 85.71 % of MyUnit and 60 / 105 = 57.14 % of the run.
  struct TCase {
    const TResultsNode& Node;
    const char* Local;
    const char* Global;
  } cases[] = {
      {prog, "80.95 %", "80.95 %"},
      {myUnit, "82.35 %", "66.67 %"},
      {ChildNamed(myUnit, "TFoo.Bar"), "85.71 %", "57.14 %"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(tree_.Text(c.Node, kLocalRatioColumn), c.Local) << c.Node.Caption();
    EXPECT_EQ(tree_.Text(c.Node, kGlobalRatioColumn), c.Global) << c.Node.Caption();
  }
  // The name and the sample count are no shares, so these columns give an empty ratio, and with
  // that no bar.
  EXPECT_FALSE(tree_.Ratio(prog, kEntityColumn));
  EXPECT_FALSE(tree_.Ratio(prog, kSamplesColumn));
}

// One sample of 1000 at the top level: the text keeps two decimals and the bar one pixel.
TEST(ResultsTreeRatios, OneSampleOfAThousand) {
  TProfilingData data;
  AddEntry(data, At("a.exe", "A"), 1);
  AddEntry(data, At("b.exe", "B"), 999);
  TResultsTree tree(data);
  tree.FillModules();
  const TResultsNode& a = TopNamed(tree, "a.exe");
  EXPECT_EQ(tree.Text(a, kLocalRatioColumn), "0.10 %");
  EXPECT_EQ(tree.Text(a, kGlobalRatioColumn), "0.10 %");
  // The cell is 107 wide, which makes 100 pixels for 100 %. A share of 0.1 % comes to 0.1 pixel
  // and is raised to one, from 13 to 14.
  std::optional<TRatioBar> bar = RatioBarOf({10, 0, 117, 18}, tree.Ratio(a, kLocalRatioColumn), a.Depth(), false);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->Bar, (TRect{13, 2, 14, 15}));
}

// No samples to share: the ratio reads "n/a" and has no bar.
TEST(ResultsTreeRatios, ZeroDivisorsShowNoRatio) {
  TProfilingData data;
  AddEntry(data, At("a.exe", "A"), 0);
  AddEntry(data, At("b.exe", "B"), 5);
  TResultsTree tree(data);
  struct TCase {
    TResultsDepth Depth;
    const char* Filter;
    const char* Local;
    const char* Global;
  } cases[] = {
      {TResultsDepth::Modules, "a.exe", "n/a", "0.00 %"},  // RootTotal 0
      {TResultsDepth::Units, "A", "n/a", "0.00 %"},
  };
  for (const TCase& c : cases) {
    tree.SetDepth(c.Depth);
    tree.SetFilter(c.Filter);
    const TResultsNode& node = *tree.Top(0);
    EXPECT_EQ(tree.Text(node, kLocalRatioColumn), c.Local) << c.Filter;
    EXPECT_EQ(tree.Text(node, kGlobalRatioColumn), c.Global) << c.Filter;
    // A ratio of 0 would still get a bar one pixel wide, so the missing ratio must arrive as empty
    // and not as 0.
    EXPECT_FALSE(RatioBarOf({0, 0, 100, 18}, tree.Ratio(node, kLocalRatioColumn), 0, false)) << c.Filter;
  }
  // A parent of 0 samples, and a run of none.
  data.TotalProfilingSamples = 0;
  // Lists the modules whatever the depth, which is still Units from the last case. Only the run's
  // total was cleared; the entries keep their samples.
  tree.FillModules();
  TResultsNode& a = TopNamed(tree, "a.exe");
  tree.Expand(a);
  EXPECT_EQ(tree.Text(*a.Child(0), kLocalRatioColumn), "n/a");
  EXPECT_EQ(tree.Text(*a.Child(0), kGlobalRatioColumn), "n/a");
}

TEST_F(ResultsTreeTest, FilterItemsPerDepth) {
  using TList = std::vector<std::string>;
  struct TCase {
    TResultsDepth Depth;
    TList Items;
  } cases[] = {
      {TResultsDepth::Unfiltered, {"All"}},
      // Without "All"; DLLs without units left out.
      {TResultsDepth::Modules, {"app.exe", "mylib.dll", "prog.exe"}},
      {TResultsDepth::Units, {"All", "LibUnit", "MyUnit", "Other", "System.Classes"}},
      {TResultsDepth::Procedures,
       {"All", "LibUnit.Fn", "MyUnit.TFoo.Bar", "MyUnit.TFoo.Baz", "Other.Go", "System.Classes.TList.Add"}},
      {TResultsDepth::Lines, {"All"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(FilterItems(data_, c.Depth), c.Items) << static_cast<int>(c.Depth);
}

}  // namespace
