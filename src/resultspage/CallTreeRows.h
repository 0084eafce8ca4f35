// The Call Tree view of a results page without its control: the rows a list shows of a
// TCallTree (top-down, inverted or cut at own code), which nodes are open and which row is
// selected, and the texts and ratios of each cell. Rows start below the "(all)" root.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "results/CallTree.h"

class TCallTreeRows {
 public:
  enum TColumn { kEntity, kTotal, kSelf, kColumnCount };

  // A node whose Self reaches this share of the root's Total is where OpenHottestPath stops.
  static constexpr int64_t kHotSelfPercent = 5;

  TCallTreeRows() = default;
  explicit TCallTreeRows(TCallTree tree) { SetTree(std::move(tree)); }

  // Replaces the tree: everything is closed and nothing is selected.
  void SetTree(TCallTree tree);
  const TCallTree& Tree() const { return tree_; }

  int RowCount() const { return static_cast<int>(rows_.size()); }
  // The node index in Tree() of a row; rows out of range have none.
  std::optional<uint32_t> NodeAt(int row) const;
  // -1 when the node is the root or lies in a closed branch.
  int RowOf(uint32_t node) const;
  // 0 for the root's children.
  int Depth(int row) const;
  bool HasChildren(int row) const;
  bool IsExpanded(int row) const;
  // -1 at the top level.
  int ParentRow(int row) const;

  // Each returns whether anything changed. Closing a branch that holds the selection selects
  // the row closed.
  bool Expand(int row);
  bool Collapse(int row);
  bool Toggle(int row);

  // -1 for none.
  int Selected() const { return selected_ ? RowOf(*selected_) : -1; }
  std::optional<uint32_t> SelectedNode() const { return selected_; }
  // A row out of range clears the selection.
  void Select(int row);

  // Entity: the node's name; Total and Self: its samples.
  std::string Text(int row, int column) const;
  // The Total column's bar: the node's Total as a percentage of the root's; none when the
  // root has no samples or the row does not exist.
  std::optional<float> TotalRatio(int row) const;

  // Opens from the root along the child with the most Total at each level, and selects (and
  // opens) the first node whose Self is at least kHotSelfPercent of the root's Total (or the
  // leaf the walk ends on). Its row, or -1 for an empty tree.
  int OpenHottestPath();

  // The names from the top level down to the row's node: a tree built again (another
  // thread, inverted and back) has an equal path wherever it has the same node.
  std::vector<std::string> PathOf(int row) const;
  // Opens the branches down to the node of the path and selects it; its row, or -1 with
  // nothing changed when the tree has no such path.
  int SelectPath(std::span<const std::string> path);

 private:
  struct TRow {
    uint32_t Node;
    int Depth;
  };
  const TCallTree::TNode& NodeOf(int row) const;
  // Opens every closed branch above the node, so that it has a row.
  void Reveal(uint32_t node);
  // The rows of node's open descendants, in order, after position at.
  void InsertVisibleChildren(uint32_t node, int depth, std::vector<TRow>& into) const;
  bool Valid(int row) const { return row >= 0 && row < RowCount(); }

  TCallTree tree_ = TCallTree::TBuilder().Finish();
  std::vector<TRow> rows_;
  std::vector<bool> expanded_;  // by node index
  std::optional<uint32_t> selected_;
};
