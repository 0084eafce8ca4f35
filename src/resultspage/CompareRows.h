// The compare page without its control: the rows of a comparison of two runs with the
// texts, ratio bars and colours of their cells, sorted by any column; the source of a row;
// the summary for the status line, the tab's caption and the question asked before runs of
// different programs are compared.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/RunComparison.h"
#include "results/RunResults.h"
#include "resultspage/ColumnSort.h"
#include "resultspage/RatioBar.h"
#include "resultspage/SourcePosition.h"

// Columns of the list.
inline constexpr int kCompareNameColumn = 0;
inline constexpr int kCompareBaseColumn = 1;
inline constexpr int kCompareNewColumn = 2;
inline constexpr int kCompareChangeColumn = 3;
inline constexpr int kCompareSignificantColumn = 4;
inline constexpr int kCompareColumnCount = 5;

// "Unit", "Procedure" or "Line" for the first column by the depth; "Base", "New", "Change"
// and "Significant" for the others.
std::string CompareColumnCaption(int column, TCompareDepth depth);

// How a row's change is coloured: a significant growth red, a significant shrink green, the
// rest grey. A row in one run only is a growth (new) or a shrink (gone) like any other.
enum class TChangeKind { Grown, Shrunk, Insignificant };
TRgb ChangeColour(TChangeKind kind);

class TCompareRows {
 public:
  // Reads the runs, which must outlive it; has no rows until Compare.
  TCompareRows(const TRunResults& base, const TRunResults& next) : base_(base), next_(next) {}

  // Compares the runs again with these options, keeping the sort. Raises what CompareRuns
  // raises, and then keeps the rows and options it had.
  void Compare(const TCompareOptions& options);
  const TCompareOptions& Options() const { return options_; }
  // Inclusive shares need the call stacks of both runs.
  bool CanCompareInclusive() const { return !base_.CallStacks.Empty() && !next_.CallStacks.Empty(); }
  const TRunComparison& Comparison() const { return comparison_; }

  int RowCount() const { return static_cast<int>(order_.size()); }
  const TComparisonRow& Row(int index) const { return comparison_.Rows.at(order_.at(static_cast<size_t>(index))); }
  // The row of that name, -1 for none.
  int RowNamed(std::string_view name) const;
  // Name; the shares as "12.50 %" (empty in a run the row is not in); the change in points as
  // "+1.25", "-0.40" or "0.00", or "new" or "gone"; "yes" or "no".
  std::string Text(int row, int column) const;
  // The share in percent of Base and New, for their bars; none for the other columns and in
  // a run the row is not in.
  std::optional<float> Ratio(int row, int column) const;
  TChangeKind Kind(int row) const;

  // Sorts by a column: Significant sorts by significance, then by the size of the change,
  // so that descending it is the comparison's own order. Equal keys keep that order.
  void Sort(TColumnSort sort);
  TColumnSort CurrentSort() const { return sort_; }
  // The name ascending, the figures descending.
  static TSortDirection DefaultDirection(int column);

  // "Base: 2000 samples, New: 1980 samples; 2 significant changes at 99 %".
  std::string Summary() const;

  // Where a row's code is, found in the new run's debug information, else in the base run's:
  // a unit from its top, a procedure at its first line, a line at itself. None for code
  // without debug information.
  struct TRowSource {
    TSourcePosition Position;
    // The run it was found in, for the heat of its lines.
    const TRunResults* Run = nullptr;
  };
  std::optional<TRowSource> SourceOf(int row) const;

 private:
  void SortRows();

  const TRunResults& base_;
  const TRunResults& next_;
  TCompareOptions options_;
  TRunComparison comparison_;
  // Indices into comparison_.Rows in the order shown.
  std::vector<size_t> order_;
  TColumnSort sort_{kCompareSignificantColumn, TSortDirection::Descending};
};

// The compare page's tab: "Compare: before.txr → Demo.exe - 14:02:17".
std::string ComparePageCaption(std::string_view baseFile, std::string_view newCaption);
// Runs of different programs (as ProgramModuleName tells) are compared only once the user
// agrees: the question to ask, or none when both runs are of one program or either is of
// none known.
std::optional<std::string> DifferentProgramsQuestion(const TProfilingData& base, std::string_view baseName,
                                                     const TProfilingData& next, std::string_view newName);
