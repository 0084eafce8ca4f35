// The callers grid of a results page without its control: the label above it and one row
// per procedure calling into the selected entity, with a "???" row for the samples whose
// callers are unknown. The console report prints the same rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "results/ProfilingData.h"
#include "resultspage/ColumnSort.h"

class TResultsNode;

// Columns of the grid.
inline constexpr int kCallerUnitColumn = 0;
inline constexpr int kCallerProcedureColumn = 1;
inline constexpr int kCallerSamplesColumn = 2;
inline constexpr int kCallerLocalRatioColumn = 3;
inline constexpr int kCallerGlobalRatioColumn = 4;
inline constexpr int kCallerColumnCount = 5;

class TCallersGrid {
 public:
  // The row's caller, or none for the "???" row.
  struct TRow {
    std::unique_ptr<TPrfProcInfo> Entity;
    int32_t Samples = 0;
  };

  // Empty, sorted by Samples descending.
  TCallersGrid() = default;

  // The callers of a node of the results tree; none, or no node, empties the grid.
  void Show(const TProfilingData& data, const TResultsNode* node);
  // The same for an entity; parent is the entity above it in the tree, or none at the top
  // level. A line lists the callers of its procedure, and its ratios are shares of that
  // procedure's samples: its parent's, or at the top level the samples of all the
  // procedure's entries. Raises "Assertion failure" when a caller has no location.
  void Show(const TProfilingData& data, const TPrfBaseInfo* entity, const TPrfBaseInfo* parent);
  void Clear();

  // " Calls into module X", " Calls into unit X" or " Calls to procedure X"; empty when
  // nothing is shown.
  const std::string& Label() const { return label_; }
  // The samples the local ratios are shares of.
  int32_t EntitySamples() const { return entitySamples_; }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  const TRow& Row(int index) const { return rows_.at(static_cast<size_t>(index)); }
  int64_t Tag(int index) const { return Row(index).Samples; }
  // Unit, procedure ("???" for the unknown callers), samples, and the ratios as "12.50 %"
  // ("n/a" for a divisor of 0).
  std::string Text(int index, int column) const;

  // Sorts the rows; the next Show sorts its rows the same way.
  void Sort(TColumnSort sort);
  TColumnSort CurrentSort() const { return sort_; }
  // Unit and procedure ascending, the figures descending.
  static TSortDirection DefaultDirection(int column);

 private:
  std::string_view CellName(const TRow& row, int column) const;
  void SortRows();

  std::string label_;
  int32_t entitySamples_ = 0;
  int32_t totalSamples_ = 0;
  std::vector<TRow> rows_;
  TColumnSort sort_{kCallerSamplesColumn, TSortDirection::Descending};
};
