/*
 * Keeps a flat list of the visible rows of a call tree in step with the branches being opened and
 * closed. SetTree starts with the root's children; after that Expand and Collapse insert or erase
 * the rows below a node, and Reveal, OpenHottestPath and SelectPath work through Expand. Open
 * flags and the selection are held by node index, not by row, because row numbers shift with each
 * change. A row number obtained before such a change may therefore name another node afterwards.
 */
#include "resultspage/CallTreeRows.h"

#include <algorithm>

#include "results/Ratios.h"

void TCallTreeRows::SetTree(TCallTree tree) {
  // A default-made tree has not even its root.
  tree_ = tree.Nodes().empty() ? TCallTree::TBuilder().Finish() : std::move(tree);
  // Flags and selection are indexes into the old tree, so they are reset together with it, and
  // there must be one flag per node.
  expanded_.assign(tree_.Nodes().size(), false);
  selected_.reset();
  rows_.clear();
  for (uint32_t child : tree_.Root().Children) rows_.push_back({child, 0});
}

std::optional<uint32_t> TCallTreeRows::NodeAt(int row) const {
  if (!Valid(row)) return std::nullopt;
  return rows_[static_cast<size_t>(row)].Node;
}

int TCallTreeRows::RowOf(uint32_t node) const {
  auto at = std::find_if(rows_.begin(), rows_.end(), [node](const TRow& row) { return row.Node == node; });
  return at == rows_.end() ? -1 : static_cast<int>(at - rows_.begin());
}

// Does no range check; callers test Valid first.
const TCallTree::TNode& TCallTreeRows::NodeOf(int row) const { return tree_.Nodes()[rows_[static_cast<size_t>(row)].Node]; }

int TCallTreeRows::Depth(int row) const { return Valid(row) ? rows_[static_cast<size_t>(row)].Depth : 0; }

bool TCallTreeRows::HasChildren(int row) const { return Valid(row) && !NodeOf(row).Children.empty(); }

bool TCallTreeRows::IsExpanded(int row) const { return Valid(row) && expanded_[rows_[static_cast<size_t>(row)].Node]; }

int TCallTreeRows::ParentRow(int row) const {
  if (!Valid(row)) return -1;
  // With depths 0, 1, 2, 1, the search from row 3 passes rows 2 and 1 and ends at row 0.
  const int depth = Depth(row);
  // The parent is the nearest row above that is one level up.
  for (int up = row - 1; up >= 0; --up)
    if (Depth(up) < depth) return up;
  return -1;
}

// Appends in display order, each child followed by its own open branch; depth is that of node's
// children. A closed child adds just its own row.
void TCallTreeRows::InsertVisibleChildren(uint32_t node, int depth, std::vector<TRow>& into) const {
  for (uint32_t child : tree_.Nodes()[node].Children) {
    into.push_back({child, depth});
    if (expanded_[child]) InsertVisibleChildren(child, depth + 1, into);
  }
}

bool TCallTreeRows::Expand(int row) {
  if (!HasChildren(row) || IsExpanded(row)) return false;
  // A copy, since the insertion below may move the elements of rows_.
  const TRow at = rows_[static_cast<size_t>(row)];
  expanded_[at.Node] = true;
  // Branches below that were open before reopen with it.
  std::vector<TRow> shown;
  InsertVisibleChildren(at.Node, at.Depth + 1, shown);
  rows_.insert(rows_.begin() + row + 1, shown.begin(), shown.end());
  return true;
}

bool TCallTreeRows::Collapse(int row) {
  if (!IsExpanded(row)) return false;
  const TRow at = rows_[static_cast<size_t>(row)];
  // Only this node's flag is cleared; those of its descendants stay, which lets Expand restore
  // them.
  expanded_[at.Node] = false;
  // Looked up before the erase, after which a hidden node would have no row.
  const int selected = Selected();
  auto first = rows_.begin() + row + 1;
  // A branch is contiguous and ends at the first row no deeper than its top: with depths 1, 2, 3,
  // 2, 1, collapsing the first row erases the next three.
  auto last = std::find_if(first, rows_.end(), [&at](const TRow& r) { return r.Depth <= at.Depth; });
  const bool hidesSelection = selected > row && selected < row + 1 + static_cast<int>(last - first);
  rows_.erase(first, last);
  if (hidesSelection) selected_ = at.Node;
  return true;
}

bool TCallTreeRows::Toggle(int row) { return IsExpanded(row) ? Collapse(row) : Expand(row); }

void TCallTreeRows::Select(int row) { selected_ = NodeAt(row); }

std::string TCallTreeRows::Text(int row, int column) const {
  if (!Valid(row)) return {};
  const TCallTree::TNode& node = NodeOf(row);
  switch (column) {
    case kEntity:
      return node.Name;
    case kTotal:
      return std::to_string(node.Total);
    case kSelf:
      return std::to_string(node.Self);
  }
  return {};
}

std::optional<float> TCallTreeRows::TotalRatio(int row) const {
  if (!Valid(row)) return std::nullopt;
  return SamplesRatio(NodeOf(row).Total, tree_.Root().Total);
}

void TCallTreeRows::Reveal(uint32_t node) {
  // Collects ancestors up to, but without, the root at index 0. The node itself is not opened, and
  // Expand leaves those already open as they are.
  std::vector<uint32_t> above;
  for (uint32_t up = tree_.Nodes()[node].Parent; up != 0; up = tree_.Nodes()[up].Parent) above.push_back(up);
  // From the top down, so that each has a row when its turn comes.
  for (auto up = above.rbegin(); up != above.rend(); ++up) Expand(RowOf(*up));
}

int TCallTreeRows::OpenHottestPath() {
  const auto& nodes = tree_.Nodes();
  if (tree_.Root().Children.empty()) return -1;
  // The test multiplies instead of dividing, so it stays exact: for a Total of 200, a Self of 9
  // goes on (900 < 1000) and 10 stops. Taking the first child as the hottest relies on Children
  // being ordered by Total, largest first.
  const int64_t all = tree_.Root().Total;
  uint32_t at = tree_.Root().Children.front();
  while (nodes[at].Self * 100 < all * kHotSelfPercent && !nodes[at].Children.empty()) at = nodes[at].Children.front();
  Reveal(at);
  // Its callees show where the rest of its time goes.
  if (!nodes[at].Children.empty()) Expand(RowOf(at));
  selected_ = at;
  return RowOf(at);
}

std::vector<std::string> TCallTreeRows::PathOf(int row) const {
  std::vector<std::string> path;
  if (!Valid(row)) return path;
  // Stops at index 0, so the root's name is not part of the path, matching SelectPath, which
  // starts below the root.
  for (uint32_t at = rows_[static_cast<size_t>(row)].Node; at != 0; at = tree_.Nodes()[at].Parent)
    path.push_back(tree_.Nodes()[at].Name);
  std::reverse(path.begin(), path.end());
  return path;
}

int TCallTreeRows::SelectPath(std::span<const std::string> path) {
  if (path.empty()) return -1;
  const auto& nodes = tree_.Nodes();
  uint32_t at = 0;
  // The whole path is resolved before anything is opened, so a missing name changes nothing. Among
  // siblings of equal name the first one is taken.
  for (const std::string& name : path) {
    const auto& children = nodes[at].Children;
    auto found = std::find_if(children.begin(), children.end(), [&](uint32_t child) { return nodes[child].Name == name; });
    if (found == children.end()) return -1;
    at = *found;
  }
  Reveal(at);
  selected_ = at;
  return RowOf(at);
}
