// The flame graph of the results page as a model: a call tree laid out once in samples (each
// node's depth, and its first sample counted from its caller's), the zoom, the search
// highlight, and for a window size the rectangles to paint and the node under a point. The
// window only paints what Visible gives.
//
// Zoomed into a node, it and its callees fill the width; its callers stay in their rows,
// stretched to the full width and dimmed; the rest is hidden.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/CallTree.h"
#include "results/FrameKind.h"
#include "resultspage/RatioBar.h"

// The window's client area and how rows and text are measured in it, in pixels.
struct TFlameViewport {
  int Width = 0;
  int Height = 0;
  int RowHeight = 16;
  // Otherwise the root is the bottom row and callees grow upwards.
  bool RootAtTop = false;
  // The font's average, for cutting labels.
  double CharWidth = 7;
};

struct TFlameRect {
  uint32_t Node = 0;
  int Left = 0, Top = 0, Right = 0, Bottom = 0;  // right and bottom excluded
  TFrameKind Kind = TFrameKind::Own;
  bool Dimmed = false;       // a caller of the zoomed node
  bool Highlighted = false;  // its name matches the highlight
  std::string Label;         // cut to fit; empty when too narrow for any
};

struct TFlameHighlight {
  std::vector<uint32_t> Nodes;  // in the tree's order
  // Through any matching frame, each sample once however many nested frames match it.
  int64_t Samples = 0;
  double Share = 0;  // of all samples, 0 to 1
};

class TFlameGraph {
 public:
  // Narrower rectangles are not drawn, nor their callees (which are narrower still): a
  // million samples would otherwise give that many slivers.
  static constexpr double kMinWidth = 1.0;

  TFlameGraph() : TFlameGraph(TCallTree::TBuilder().Finish(), {}) {}
  TFlameGraph(TCallTree tree, TFrameKinds kinds);

  const TCallTree& Tree() const { return tree_; }
  const TCallTree::TNode& Node(uint32_t node) const { return tree_.Nodes()[node]; }
  TFrameKind Kind(uint32_t node) const;

  // The layout at the current zoom, in samples: the row from the root's (0), and the span
  // within the zoomed range. Hidden nodes have none.
  uint32_t Depth(uint32_t node) const { return depth_[node]; }
  bool Shown(uint32_t node) const;
  int64_t Start(uint32_t node) const;
  int64_t Width(uint32_t node) const;
  bool Dimmed(uint32_t node) const { return Depth(node) < Depth(zoomed_) && Shown(node); }
  // The most rows any node needs.
  uint32_t Rows() const { return rows_; }

  // The root again when the node is the root.
  void Zoom(uint32_t node);
  void ResetZoom() { Zoom(0); }
  uint32_t Zoomed() const { return zoomed_; }

  // Case-insensitive; empty text highlights nothing.
  const TFlameHighlight& Highlight(std::string_view text);
  const TFlameHighlight& Highlighted() const { return highlight_; }
  bool IsHighlighted(uint32_t node) const { return !matches_.empty() && matches_[node] != 0; }

  // Callers before callees, no two overlapping, each at least kMinWidth wide and inside the
  // viewport.
  std::vector<TFlameRect> Visible(const TFlameViewport& viewport) const;
  // The node whose rectangle in Visible holds the point, if any.
  std::optional<uint32_t> HitTest(const TFlameViewport& viewport, int x, int y) const;

  // "Name (N samples, P%)".
  std::string HoverText(uint32_t node) const;
  // The kind's colour, paler when dimmed or when a highlight is on and the rectangle is not in it.
  TRgb Fill(const TFlameRect& rect) const;

 private:
  // The rectangle of a shown node before the width and height checks; false for a hidden one.
  bool Place(uint32_t node, const TFlameViewport& viewport, TFlameRect& rect) const;
  bool InView(const TFlameRect& rect, const TFlameViewport& viewport) const;
  double PixelsPerSample(const TFlameViewport& viewport) const;

  TCallTree tree_;
  TFrameKinds kinds_;
  std::vector<int64_t> start_;  // in samples from the root's
  std::vector<uint32_t> depth_;
  uint32_t rows_ = 1;
  uint32_t zoomed_ = 0;
  std::vector<uint8_t> matches_;  // per node while a highlight is on
  TFlameHighlight highlight_;
};
