// The tree of a results page without its control: modules, units, procedures and lines of
// a results container as nodes, filled one level at a time, sorted by a column, with the
// texts and ratios of each cell computed when the control asks for a row it shows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/ProfilingData.h"
#include "resultspage/ColumnSort.h"

// The depth box: what the top level of the tree holds.
enum class TResultsDepth { Unfiltered, Modules, Units, Procedures, Lines };
inline constexpr int kResultsDepthCount = 5;

// Which fill made a node, so that expanding it needs no look at the entity's class.
enum class TEntityKind : uint8_t { Module, Unit, Procedure, Line };

// Columns of the tree.
inline constexpr int kEntityColumn = 0;
inline constexpr int kSamplesColumn = 1;
inline constexpr int kLocalRatioColumn = 2;
inline constexpr int kGlobalRatioColumn = 3;
inline constexpr int kTreeColumnCount = 4;

// A node owns its entity. Its caption is the entity's Name and its tag the entity's
// Samples, so neither is kept twice; the samples text is made when asked.
class TResultsNode {
 public:
  TResultsNode(std::unique_ptr<TPrfBaseInfo> entity, TEntityKind kind, TResultsNode* parent, bool placeholder);

  const TPrfBaseInfo& Entity() const { return *entity_; }
  TEntityKind Kind() const { return kind_; }
  TResultsNode* Parent() const { return parent_; }
  // 0 at the top level.
  int Depth() const { return depth_; }
  int ChildCount() const { return static_cast<int>(children_.size()); }
  TResultsNode* Child(int index) const { return children_.at(static_cast<size_t>(index)).get(); }
  // Stands for the one empty child an expandable node carries until it is filled: a flag
  // rather than a node, since the control only asks whether there are children.
  bool HasPlaceholder() const { return placeholder_; }
  // Whether the control draws an expand button.
  bool HasChildren() const { return placeholder_ || !children_.empty(); }
  const std::string& Caption() const { return entity_->Name; }
  int64_t Tag() const { return entity_->Samples; }

 private:
  friend class TResultsTree;

  std::unique_ptr<TPrfBaseInfo> entity_;
  TResultsNode* parent_;
  // Pointers, so that a node keeps its address through sorts: the control holds it.
  std::vector<std::unique_ptr<TResultsNode>> children_;
  TEntityKind kind_;
  uint8_t depth_;
  bool placeholder_;
};

using TResultsNodes = std::vector<std::unique_ptr<TResultsNode>>;

class TResultsTree {
 public:
  // The tree reads data, which must outlive it; it starts empty, sorted by Samples
  // descending, at depth Unfiltered.
  explicit TResultsTree(const TProfilingData& data);

  TResultsDepth Depth() const { return depth_; }
  // Takes effect with the next SetFilter.
  void SetDepth(TResultsDepth depth) { depth_ = depth; }
  // Empty: no filter.
  const std::string& Filter() const { return filter_; }
  // "All" in any letter case means no filter. Rebuilds the top level for the depth: the
  // modules, the units of the module named, the procedures of the unit named, or the lines
  // of the procedure named "Unit.Procedure"; at depth Lines the tree stays as it is.
  void SetFilter(std::string_view text);
  // The module tree whatever the depth, as after merging files into the results.
  void FillModules();
  void Clear();

  int TopCount() const { return static_cast<int>(top_.size()); }
  TResultsNode* Top(int index) const { return top_.at(static_cast<size_t>(index)).get(); }
  const TResultsNodes& TopNodes() const { return top_; }
  // The sum of the samples of the top-level nodes.
  int64_t RootTotal() const { return rootTotal_; }

  // Fills a node that still carries its placeholder with the next level, sorted by the
  // current sort; true when it did. A node filled before, or a leaf, is left as it is.
  bool Expand(TResultsNode& node);

  // Sorts every filled level; later fills are sorted the same way.
  void Sort(TColumnSort sort);
  TColumnSort CurrentSort() const { return sort_; }
  // Entity ascending; the figures descending.
  static TSortDirection DefaultDirection(int column);

  // Local Ratio: the share of the parent's samples, or of RootTotal at the top level;
  // Global Ratio: of the run's samples. None for other columns and for a divisor of 0.
  std::optional<float> Ratio(const TResultsNode& node, int column) const;
  // The cell's text: caption, samples, or the ratio as "12.50 %" ("n/a" for a divisor of 0,
  // where no bar is drawn either: results of a run never hold such a node).
  std::string Text(const TResultsNode& node, int column) const;

 private:
  void FillTop(TPrfInfoList& list, TEntityKind kind);
  void FillUnits(TResultsNode* node);
  void FillProcedures(TResultsNode* node);
  void FillLines(TResultsNode* node);
  // Makes nodes of the list's entities under parent (none: the top level) and sorts them.
  void AddNodes(TPrfInfoList& list, TEntityKind kind, TResultsNode* parent, TResultsNodes& into);
  bool Expandable(const TPrfBaseInfo& module) const;
  void SortLevel(TResultsNodes& nodes) const;
  void SortAll(TResultsNodes& nodes) const;

  const TProfilingData& data_;
  TResultsDepth depth_ = TResultsDepth::Unfiltered;
  std::string filter_;
  TResultsNodes top_;
  int64_t rootTotal_ = 0;
  TColumnSort sort_{kSamplesColumn, TSortDirection::Descending};
  // Modules with unit information, found in one pass when the modules are filled.
  std::vector<std::string> modulesWithUnits_;
};

// The unit and procedure a "Unit.Procedure" filter names. Unit and procedure names both
// hold dots ("System.Classes", "TList.Add"), so the split is the first dot at which some
// entry of data has that unit and procedure, and else the first dot. A text without a dot
// names a unit alone.
struct TProcedureFilter {
  std::string Unit;
  std::optional<std::string> Procedure;
};
TProcedureFilter SplitProcedureFilter(const TProfilingData& data, std::string_view text);

// The items of the filter box for a depth: "All" alone (Unfiltered, Lines), the module
// names (Modules), or "All" and the unit names (Units) or "Unit.Procedure" names
// (Procedures). The first is selected.
std::vector<std::string> FilterItems(const TProfilingData& data, TResultsDepth depth);
