// The page's layout and options: column widths kept in step, panes folded and restored,
// and the question before merging a file named like the page.
#include <gtest/gtest.h>

#include "resultspage/CollapsiblePane.h"
#include "resultspage/ColumnWidths.h"
#include "resultspage/MergeFiles.h"

namespace {

TEST(ColumnWidths, TreeAndGridFollowEachOther) {
  const TColumnWidths start;
  struct TCase {
    bool Tree;  // resized in the tree, else in the grid
    int Column, Width;
    TColumnWidths After;
  } cases[] = {
      {true, 1, 100, {{330, 100, 80, 80}, {120, 210, 100, 80, 80}}},
      {true, 3, 60, {{330, 80, 80, 60}, {120, 210, 80, 80, 60}}},
      {true, 0, 400, {{400, 80, 80, 80}, {120, 280, 80, 80, 80}}},
      // Narrower than Unit: Unit takes it all, Procedure nothing.
      {true, 0, 100, {{100, 80, 80, 80}, {100, 0, 80, 80, 80}}},
      {false, 2, 90, {{330, 90, 80, 80}, {120, 210, 90, 80, 80}}},
      {false, 4, 70, {{330, 80, 80, 70}, {120, 210, 80, 80, 70}}},
      {false, 0, 150, {{360, 80, 80, 80}, {150, 210, 80, 80, 80}}},
      {false, 1, 10, {{130, 80, 80, 80}, {120, 10, 80, 80, 80}}},
  };
  for (const TCase& c : cases) {
    TColumnWidths widths = start;
    if (c.Tree) {
      widths.Tree[static_cast<size_t>(c.Column)] = c.Width;
      widths = AfterTreeColumnResize(widths, c.Column);
    } else {
      widths.Grid[static_cast<size_t>(c.Column)] = c.Width;
      widths = AfterGridColumnResize(widths, c.Column);
    }
    EXPECT_EQ(widths, c.After) << (c.Tree ? "tree " : "grid ") << c.Column;
  }
}

TEST(CollapsiblePane, FoldingAndShowingAgainRestoresTheHeight) {
  TCollapsiblePane callers = TCollapsiblePane::CallersPanel();
  EXPECT_TRUE(callers.Folded());
  EXPECT_TRUE(callers.Unfold());  // filled first, then opened
  EXPECT_EQ(callers.Height(), 90);
  callers.SetHeight(120);
  callers.Fold();
  callers.Fold();
  EXPECT_EQ(callers.Height(), 1);
  EXPECT_TRUE(callers.Unfold());
  EXPECT_EQ(callers.Height(), 120);
  EXPECT_FALSE(callers.Unfold());

  TCollapsiblePane source = TCollapsiblePane::SourceView();
  EXPECT_EQ(source.Height(), 100);
  source.Fold();
  EXPECT_EQ(source.Height(), 0);
  source.Unfold();
  EXPECT_EQ(source.Height(), 100);
}

TEST(MergeFiles, AsksWhenTheFileIsNamedLikeThePage) {
  struct TCase {
    const char* FileName;
    bool Asks;
  } cases[] = {
      {"C:\\runs\\run.txr", true},
      {"C:\\runs\\RUN.TXR", true},
      {"run.txr", true},
      {"C:\\run.txr\\other.txr", false},
      {"C:\\runs\\run.txr.bak", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(MergeAsksFirst("run.txr", c.FileName), c.Asks) << c.FileName;
}

}  // namespace
