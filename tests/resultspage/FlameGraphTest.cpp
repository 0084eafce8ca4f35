// The flame graph model: layout in samples, zoom, the rectangles for a viewport, hit testing,
// the highlight and its share, labels and colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "resultspage/FlameGraph.h"

namespace {

struct TPath {
  std::vector<std::string> Frames;  // outermost first
  int64_t Samples;
};

TCallTree TreeOf(std::initializer_list<TPath> paths) {
  TCallTree::TBuilder builder;
  for (const TPath& path : paths) {
    std::vector<const std::string*> names;
    for (const std::string& frame : path.Frames) names.push_back(&frame);
    builder.Add(names, path.Samples);
  }
  return builder.Finish();
}

// The node at a path of names from the root ("" for the root itself, "A/B" below).
uint32_t At(const TFlameGraph& graph, const std::string& path) {
  uint32_t node = 0;
  size_t from = 0;
  while (from < path.size()) {
    size_t to = path.find('/', from);
    if (to == std::string::npos) to = path.size();
    const std::string name = path.substr(from, to - from);
    bool found = false;
    for (uint32_t child : graph.Node(node).Children)
      if (graph.Node(child).Name == name) {
        node = child;
        found = true;
      }
    if (!found) ADD_FAILURE() << "no node " << path;
    from = to + 1;
  }
  return node;
}

std::string PathOf(const TFlameGraph& graph, uint32_t node) {
  std::string path;
  for (; node != 0; node = graph.Node(node).Parent)
    path = graph.Node(node).Name + (path.empty() ? "" : "/") + path;
  return path;
}

// Ten samples: A's callees leave a sample of its own uncovered, B is called from two places.
TFlameGraph SmallGraph() {
  return TFlameGraph(TreeOf({{{"A", "B"}, 4}, {{"A", "C"}, 2}, {{"A"}, 1}, {{"D", "B"}, 3}}),
                     {{"A", TFrameKind::Own}, {"B", TFrameKind::Own}, {"C", TFrameKind::Library}});
}

TEST(FlameGraph, LayoutFollowsTheZoom) {
  TFlameGraph graph = SmallGraph();
  EXPECT_EQ(graph.Rows(), 3u);
  struct TCase {
    const char* Zoomed;
    const char* Node;
    bool Shown, Dimmed;
    uint32_t Depth;
    int64_t Start, Width;
  } cases[] = {
      {"", "", true, false, 0, 0, 10},
      {"", "A", true, false, 1, 0, 7},
      {"", "A/C", true, false, 2, 4, 2},
      {"", "D/B", true, false, 2, 7, 3},
      // Callers stretch over the zoomed node's samples; what is beside it hides.
      {"A", "", true, true, 0, 0, 7},
      {"A", "A", true, false, 1, 0, 7},
      {"A", "A/C", true, false, 2, 4, 2},
      {"A", "D", false, false, 1, 0, 0},
      {"A", "D/B", false, false, 2, 0, 0},
      {"A/C", "A", true, true, 1, 0, 2},
      {"A/C", "A/C", true, false, 2, 0, 2},
      {"A/C", "A/B", false, false, 2, 0, 0},
      {"D/B", "D/B", true, false, 2, 0, 3},
      {"D/B", "A/B", false, false, 2, 0, 0},
  };
  for (const TCase& c : cases) {
    graph.Zoom(At(graph, c.Zoomed));
    const uint32_t node = At(graph, c.Node);
    const std::string what = std::string(c.Node) + " zoomed into " + c.Zoomed;
    EXPECT_EQ(graph.Shown(node), c.Shown) << what;
    EXPECT_EQ(graph.Dimmed(node), c.Dimmed) << what;
    EXPECT_EQ(graph.Depth(node), c.Depth) << what;
    EXPECT_EQ(graph.Start(node), c.Start) << what;
    EXPECT_EQ(graph.Width(node), c.Width) << what;
  }
  graph.ResetZoom();
  EXPECT_EQ(graph.Zoomed(), 0u);
  EXPECT_TRUE(graph.Shown(At(graph, "D/B")));
}

struct TExpectedRect {
  const char* Node;
  int Left, Top, Right, Bottom;
  bool Dimmed;
};

void ExpectRects(const TFlameGraph& graph, const TFlameViewport& viewport, std::initializer_list<TExpectedRect> expected,
                 const std::string& what) {
  const std::vector<TFlameRect> rects = graph.Visible(viewport);
  ASSERT_EQ(rects.size(), expected.size()) << what;
  size_t i = 0;
  for (const TExpectedRect& e : expected) {
    const TFlameRect& r = rects[i++];
    EXPECT_EQ(PathOf(graph, r.Node), e.Node) << what;
    EXPECT_EQ((std::vector{r.Left, r.Top, r.Right, r.Bottom}), (std::vector{e.Left, e.Top, e.Right, e.Bottom}))
        << e.Node << ", " << what;
    EXPECT_EQ(r.Dimmed, e.Dimmed) << e.Node << ", " << what;
  }
}

// Callers before callees, a row per depth from the top or from the bottom, rows beyond the
// height left out and a row cut by the edge kept.
TEST(FlameGraph, VisibleRectanglesInBothOrientations) {
  TFlameGraph graph = SmallGraph();
  ExpectRects(graph, {100, 48, 16, true}, {{"", 0, 0, 100, 16, false}, {"A", 0, 16, 70, 32, false},
                                          {"A/B", 0, 32, 40, 48, false}, {"A/C", 40, 32, 60, 48, false},
                                          {"D", 70, 16, 100, 32, false}, {"D/B", 70, 32, 100, 48, false}},
              "root at top");
  ExpectRects(graph, {100, 48, 16, false}, {{"", 0, 32, 100, 48, false}, {"A", 0, 16, 70, 32, false},
                                           {"A/B", 0, 0, 40, 16, false}, {"A/C", 40, 0, 60, 16, false},
                                           {"D", 70, 16, 100, 32, false}, {"D/B", 70, 0, 100, 16, false}},
              "root at bottom");
  ExpectRects(graph, {100, 20, 16, true}, {{"", 0, 0, 100, 16, false}, {"A", 0, 16, 70, 32, false},
                                          {"D", 70, 16, 100, 32, false}},
              "two rows in 20 pixels from the top");
  ExpectRects(graph, {100, 20, 16, false}, {{"", 0, 4, 100, 20, false}, {"A", 0, -12, 70, 4, false},
                                           {"D", 70, -12, 100, 4, false}},
              "two rows in 20 pixels from the bottom");
  graph.Zoom(At(graph, "A/C"));
  ExpectRects(graph, {100, 48, 16, true},
              {{"", 0, 0, 100, 16, true}, {"A", 0, 16, 100, 32, true}, {"A/C", 0, 32, 100, 48, false}}, "zoomed");
  for (const TFlameViewport& empty : {TFlameViewport{0, 0, 16}, TFlameViewport{100, 0, 16}, TFlameViewport{0, 48, 16}})
    EXPECT_TRUE(graph.Visible(empty).empty()) << empty.Width << "x" << empty.Height;
  EXPECT_TRUE(TFlameGraph().Visible({100, 48, 16}).empty()) << "no samples";
}

// Every pixel of the viewport hits the node whose visible rectangle holds it, and nothing
// else; nothing outside it, where a rectangle cut by the edge goes on.
TEST(FlameGraph, HitTestAgreesWithVisible) {
  TFlameGraph graph = SmallGraph();
  for (const char* zoomed : {"", "A", "A/C"})
    for (bool rootAtTop : {true, false})
      for (int height : {48, 40, 20}) {
        graph.Zoom(At(graph, zoomed));
        const TFlameViewport viewport{37, height, 8, rootAtTop};
        const std::vector<TFlameRect> rects = graph.Visible(viewport);
        for (int y = -1; y <= height; ++y)
          for (int x = -1; x <= viewport.Width; ++x) {
            std::optional<uint32_t> expected;
            const bool inside = x >= 0 && x < viewport.Width && y >= 0 && y < viewport.Height;
            for (const TFlameRect& r : rects)
              if (inside && x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) expected = r.Node;
            ASSERT_EQ(graph.HitTest(viewport, x, y), expected)
                << x << "," << y << " zoomed into " << zoomed << (rootAtTop ? " from the top" : " from the bottom");
          }
      }
  graph.ResetZoom();
  EXPECT_EQ(graph.HitTest({100, 48, 16, true}, 45, 40), At(graph, "A/C"));
  EXPECT_EQ(graph.HitTest({100, 48, 16, false}, 45, 8), At(graph, "A/C"));
  EXPECT_EQ(graph.HitTest({100, 48, 16, true}, 65, 40), std::nullopt) << "A's own sample has no callee";
}

// Of a million single samples, those under a pixel are left out with their callees, so the
// rectangles stay within what the pixels can show.
TEST(FlameGraph, TinyRectanglesLeftOut) {
  TCallTree::TBuilder builder;
  const std::string big = "Big", callee = "Callee";
  const std::string* bigPath[] = {&big};
  builder.Add(bigPath, 1000000);
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back("Small" + std::to_string(i));
  for (const std::string& name : names) {
    const std::string* path[] = {&name, &callee};
    builder.Add(path, 1000);
  }
  const TFlameGraph graph(builder.Finish(), {});
  // 2,000,000 samples: each small one is 1000 of them.
  struct TCase {
    int Width;
    size_t Rects;
  } cases[] = {{1000, 2}, {1999, 2}, {2000, 2 + 2 * 1000}, {4000, 2 + 2 * 1000}};
  for (const TCase& c : cases) EXPECT_EQ(graph.Visible({c.Width, 100, 16}).size(), c.Rects) << c.Width;
}

// The share counts a sample once when nested frames match; case does not matter; the root
// is no frame.
TEST(FlameGraph, HighlightShare) {
  TFlameGraph graph(TreeOf({{{"Main", "Work.Crunch", "Work.Crunch2"}, 3},
                            {{"Main", "Other", "WORK.crunchy"}, 2},
                            {{"Main"}, 1},
                            {{"Idle"}, 4}}),
                    {});
  struct TCase {
    const char* Text;
    std::vector<std::string> Nodes;
    int64_t Samples;
  } cases[] = {
      {"crunch", {"Main/Work.Crunch", "Main/Other/WORK.crunchy", "Main/Work.Crunch/Work.Crunch2"}, 5},
      {"Main", {"Main"}, 6},
      {"n", {"Main", "Main/Work.Crunch", "Main/Work.Crunch/Work.Crunch2", "Main/Other/WORK.crunchy"}, 6},
      {"i", {"Main", "Idle"}, 10},
      {"all", {}, 0},
      {"", {}, 0},
  };
  for (const TCase& c : cases) {
    const TFlameHighlight& highlight = graph.Highlight(c.Text);
    std::vector<std::string> nodes;
    for (uint32_t node : highlight.Nodes) nodes.push_back(PathOf(graph, node));
    std::sort(nodes.begin(), nodes.end());
    std::vector<std::string> expected = c.Nodes;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(nodes, expected) << c.Text;
    EXPECT_EQ(highlight.Samples, c.Samples) << c.Text;
    EXPECT_DOUBLE_EQ(highlight.Share, c.Samples / 10.0) << c.Text;
    for (const TFlameRect& rect : graph.Visible({1000, 100, 16}))
      EXPECT_EQ(rect.Highlighted, std::count(expected.begin(), expected.end(), PathOf(graph, rect.Node)) == 1)
          << PathOf(graph, rect.Node) << " for " << c.Text;
  }
}

// Labels of the names that fit, cut with ".." or left out below three characters, at 7
// pixels a character and 3 pixels of margin on either side.
TEST(FlameGraph, LabelsCutToFit) {
  const TFlameGraph graph(TreeOf({{{"Unit1.LongProcedure"}, 1}}), {});
  struct TCase {
    int Width;
    const char* Label;
  } cases[] = {
      {200, "Unit1.LongProcedure"}, {139, "Unit1.LongProcedure"}, {138, "Unit1.LongProced.."},
      {76, "Unit1.Lo.."},           {27, "U.."},                  {26, ""},
  };
  for (const TCase& c : cases) {
    const std::vector<TFlameRect> rects = graph.Visible({c.Width, 100, 16, true, 7});
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[1].Label, c.Label) << c.Width;
  }
}

TEST(FlameGraph, HoverTextAndColours) {
  TFlameGraph graph = SmallGraph();
  EXPECT_EQ(graph.HoverText(0), "(all) (10 samples, 100.00%)");
  EXPECT_EQ(graph.HoverText(At(graph, "A/C")), "C (2 samples, 20.00%)");
  const TFlameGraph single(TreeOf({{{"X"}, 1}, {{"Y"}, 2}}), {});
  EXPECT_EQ(single.HoverText(At(single, "X")), "X (1 sample, 33.33%)");

  // Each kind its own hue; dimmed and not highlighted paler.
  auto fill = [&](const char* path) {
    for (const TFlameRect& rect : graph.Visible({100, 48, 16}))
      if (rect.Node == At(graph, path)) return std::make_pair(rect, graph.Fill(rect));
    ADD_FAILURE() << "not visible: " << path;
    return std::make_pair(TFlameRect{}, TRgb{});
  };
  const TRgb own = fill("A").second, library = fill("A/C").second, system = fill("D").second;
  EXPECT_EQ(fill("A").first.Kind, TFrameKind::Own);
  EXPECT_EQ(fill("").first.Kind, TFrameKind::All);
  EXPECT_EQ(fill("D").first.Kind, TFrameKind::System) << "a name without kind has no debug information";
  EXPECT_GT(own.R, own.B);
  EXPECT_GT(library.B, library.R);
  EXPECT_TRUE(system.R == system.G && system.G == system.B);
  graph.Zoom(At(graph, "A/C"));
  EXPECT_GT(fill("A").second.B, own.B) << "dimmed";
  graph.ResetZoom();
  graph.Highlight("c");
  EXPECT_EQ(fill("A/C").second, library) << "highlighted";
  EXPECT_GT(fill("A").second.B, own.B) << "not highlighted";
}

}  // namespace
