/*
 * Lays a call tree out once in samples and answers for any zoom and window size from that layout.
 * The constructor fills start_ and depth_, and Zoom changes only zoomed_. Shown, Start and Width
 * translate a node's fixed span into the zoomed range, and Place turns that into pixels. Visible
 * and HitTest both go through Place and InView, so the node hit is the one painted there.
 * Highlight keeps its marks per node, apart from the layout, so they survive a zoom.
 */
#include "resultspage/FlameGraph.h"

#include <algorithm>
#include <cmath>

#include "foundation/StrUtils.h"

TFlameGraph::TFlameGraph(TCallTree tree, TFrameKinds kinds)
    : tree_(std::move(tree)), kinds_(std::move(kinds)) {
  // Callers come before their callees in the tree, so one pass places every node.
  const std::vector<TCallTree::TNode>& nodes = tree_.Nodes();
  start_.assign(nodes.size(), 0);
  depth_.assign(nodes.size(), 0);
  for (uint32_t i = 0; i < nodes.size(); ++i) {
    // Children are packed from their caller's left edge: under a node starting at 10, children of
    // 30 and 20 samples start at 10 and 40. What the node's Total has beyond theirs stays
    // uncovered on the right.
    int64_t at = start_[i];
    for (uint32_t child : nodes[i].Children) {
      start_[child] = at;
      depth_[child] = depth_[i] + 1;
      rows_ = std::max(rows_, depth_[child] + 1);
      at += nodes[child].Total;
    }
  }
}

TFrameKind TFlameGraph::Kind(uint32_t node) const {
  return node == 0 ? TFrameKind::All : KindOfFrame(kinds_, Node(node).Name);
}

bool TFlameGraph::Shown(uint32_t node) const {
  // With the zoomed node spanning 100 to 200, a deeper node at 120 to 150 is shown and one at 200
  // to 230 is not. In the rows above, only a span enclosing the whole range is shown, such as a
  // caller at 0 to 500.
  const int64_t from = start_[zoomed_], to = from + Node(zoomed_).Total;
  const int64_t start = start_[node], end = start + Node(node).Total;
  // Spans of one row never overlap, so a deeper span inside the zoomed one lies below it.
  if (depth_[node] >= depth_[zoomed_]) return start >= from && end <= to;
  return start <= from && end >= to;
}

int64_t TFlameGraph::Start(uint32_t node) const {
  // Callers start at 0 because they are stretched over the full width. A hidden node also gives 0,
  // so only Shown tells it from one at the left edge.
  if (!Shown(node) || depth_[node] < depth_[zoomed_]) return 0;
  return start_[node] - start_[zoomed_];
}

int64_t TFlameGraph::Width(uint32_t node) const {
  if (!Shown(node)) return 0;
  return depth_[node] < depth_[zoomed_] ? Node(zoomed_).Total : Node(node).Total;
}

// An index outside the tree falls back to the root, so zoomed_ can always be used to index start_
// and depth_.
void TFlameGraph::Zoom(uint32_t node) { zoomed_ = node < tree_.Nodes().size() ? node : 0; }

const TFlameHighlight& TFlameGraph::Highlight(std::string_view text) {
  highlight_ = {};
  matches_.clear();
  if (text.empty()) return highlight_;
  const std::string needle = LowerCase(text);
  const std::vector<TCallTree::TNode>& nodes = tree_.Nodes();
  // A filled vector means that a search is on, even if nothing matches; Fill then pales every
  // rectangle. An empty one means no search.
  matches_.assign(nodes.size(), 0);
  // Whether a caller on the node's path matches: its samples are counted already.
  std::vector<uint8_t> counted(nodes.size(), 0);
  // The root is no frame: it never matches.
  for (uint32_t i = 1; i < nodes.size(); ++i) {
    const uint32_t parent = nodes[i].Parent;
    // The parent's marks are final here, since callers precede callees. On a path Sort, Merge,
    // Sort with totals 100, 60 and 40, searching "sort" marks both Sort nodes but adds only 100.
    counted[i] = matches_[parent] | counted[parent];
    if (LowerCase(nodes[i].Name).find(needle) == std::string::npos) continue;
    matches_[i] = 1;
    highlight_.Nodes.push_back(i);
    if (!counted[i]) highlight_.Samples += nodes[i].Total;
  }
  const int64_t all = tree_.Root().Total;
  highlight_.Share = all > 0 ? static_cast<double>(highlight_.Samples) / all : 0;
  return highlight_;
}

double TFlameGraph::PixelsPerSample(const TFlameViewport& viewport) const {
  return static_cast<double>(viewport.Width) / static_cast<double>(Node(zoomed_).Total);
}

bool TFlameGraph::Place(uint32_t node, const TFlameViewport& viewport, TFlameRect& rect) const {
  if (!Shown(node)) return false;
  const double scale = PixelsPerSample(viewport);
  const int64_t start = Start(node), width = Width(node);
  rect.Node = node;
  // Edges are rounded from the same sample positions, so neighbours meet without gap or overlap.
  rect.Left = static_cast<int>(std::lround(static_cast<double>(start) * scale));
  // At 0.3 pixels per sample, two neighbours of 5 samples get the edges 0, 2 and 3. Rounding each
  // width by itself would make both 2 wide and overrun the total of 3.
  rect.Right = static_cast<int>(std::lround(static_cast<double>(start + width) * scale));
  // The unrounded width decides, so 0.6 pixels is dropped although it could round to 1. The empty
  // rectangle keeps its Left, so right edges still ascend for the search in HitTest.
  if (static_cast<double>(width) * scale < kMinWidth) rect.Right = rect.Left;
  const int row = static_cast<int>(depth_[node]);
  // With a height of 100 and rows of 16, a root at the bottom has its top at 84. Rows that do not
  // fit get negative tops, and InView drops those entirely outside.
  rect.Top = viewport.RootAtTop ? row * viewport.RowHeight : viewport.Height - (row + 1) * viewport.RowHeight;
  rect.Bottom = rect.Top + viewport.RowHeight;
  return true;
}

bool TFlameGraph::InView(const TFlameRect& rect, const TFlameViewport& viewport) const {
  return rect.Right > rect.Left && rect.Top < viewport.Height && rect.Bottom > 0;
}

std::vector<TFlameRect> TFlameGraph::Visible(const TFlameViewport& viewport) const {
  std::vector<TFlameRect> rects;
  if (viewport.Width <= 0 || viewport.Height <= 0 || viewport.RowHeight <= 0 || tree_.Root().Total == 0) return rects;
  auto add = [&](TFlameRect& rect) {
    rect.Kind = Kind(rect.Node);
    rect.Dimmed = Dimmed(rect.Node);
    rect.Highlighted = IsHighlighted(rect.Node);
    rect.Label = FrameLabel(Node(rect.Node).Name, rect.Right - rect.Left, viewport.CharWidth);
    rects.push_back(std::move(rect));
  };
  std::vector<uint32_t> callers;
  // Collects the callers from the nearest up to the root; the loop below runs backwards to put the
  // root first.
  for (uint32_t at = zoomed_; at != 0;) callers.push_back(at = Node(at).Parent);
  for (auto caller = callers.rbegin(); caller != callers.rend(); ++caller) {
    TFlameRect rect;
    if (Place(*caller, viewport, rect) && InView(rect, viewport)) add(rect);
  }
  // Depth first: a node too narrow or out of the view has every callee so too.
  std::vector<uint32_t> pending = {zoomed_};
  while (!pending.empty()) {
    const uint32_t node = pending.back();
    pending.pop_back();
    TFlameRect rect;
    if (!Place(node, viewport, rect) || !InView(rect, viewport)) continue;
    add(rect);
    const std::vector<uint32_t>& children = Node(node).Children;
    // Pushed in reverse, because the last one pushed is taken first: the leftmost child and its
    // callees come before the next child.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return rects;
}

std::optional<uint32_t> TFlameGraph::HitTest(const TFlameViewport& viewport, int x, int y) const {
  if (viewport.RowHeight <= 0 || tree_.Root().Total == 0) return std::nullopt;
  if (x < 0 || x >= viewport.Width || y < 0 || y >= viewport.Height) return std::nullopt;
  // Inverts the row formula of Place: with a height of 100, rows of 16 and the root at the bottom,
  // y 99 is row 0 and y 83 is row 1.
  const uint32_t row = static_cast<uint32_t>(viewport.RootAtTop ? y / viewport.RowHeight
                                                                : (viewport.Height - 1 - y) / viewport.RowHeight);
  uint32_t node = zoomed_;
  // Above the zoomed node each row shows a single caller at full width, so following the parents
  // is enough and x plays no part.
  if (row < depth_[zoomed_]) {
    while (depth_[node] > row) node = Node(node).Parent;
  } else {
    while (depth_[node] < row) {
      // Goes down one row at a time. Each child lies inside the zoomed range, so Place always
      // fills rect, and the right edges never decrease, as the binary search requires.
      const std::vector<uint32_t>& children = Node(node).Children;
      // Children lie left to right in their order.
      auto under = std::partition_point(children.begin(), children.end(), [&](uint32_t child) {
        TFlameRect rect;
        Place(child, viewport, rect);
        return rect.Right <= x;
      });
      // The point is right of the last child, over samples that belong to the node itself.
      if (under == children.end()) return std::nullopt;
      node = *under;
    }
  }
  TFlameRect rect;
  // The child found is the first that ends beyond x, but it may also start beyond it, where
  // narrower siblings before it were left out.
  if (!Place(node, viewport, rect) || !InView(rect, viewport) || x < rect.Left || x >= rect.Right) return std::nullopt;
  return node;
}

std::string TFlameGraph::HoverText(uint32_t node) const {
  // The percentage is of the whole tree, whatever the zoom.
  return FrameTitle(Node(node).Name, Node(node).Total, tree_.Root().Total);
}

TRgb TFlameGraph::Fill(const TFlameRect& rect) const {
  const TFrameRgb base = FrameColor(rect.Kind, Node(rect.Node).Name);
  double pale = 0;
  if (rect.Dimmed) pale = 0.5;
  // The larger value wins rather than the sum: a dimmed caller outside the highlight gets 0.7, a
  // matching one keeps 0.5.
  if (!matches_.empty() && !rect.Highlighted) pale = std::max(pale, 0.7);
  // Moves a channel toward white by the fraction pale: at 0.5, a value of 100 becomes 178.
  auto toward = [&](uint8_t c) { return static_cast<uint8_t>(std::lround(c + (255 - c) * pale)); };
  return {toward(base.R), toward(base.G), toward(base.B)};
}
