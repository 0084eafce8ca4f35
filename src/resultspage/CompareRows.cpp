/*
 * Presents the result of CompareRuns through a vector of indices. Compare stores the rows, and
 * SortRows permutes only order_, so comparison_.Rows keeps its own order and a row number passed
 * to a method is a displayed position that Row translates. Text, Ratio and Kind derive the cells
 * from the row alone. SourceOf goes back to the runs and searches them for a location that yields
 * the same row name at the current depth.
 */
#include "resultspage/CompareRows.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "foundation/StrUtils.h"
#include "results/Ratios.h"

namespace {

// An empty name and both placeholder texts count as no name, so SourcePosition never passes a
// placeholder on as a unit, procedure or source.
bool Known(const std::string& name) { return !name.empty() && name != kUnknownName && name != "n/a"; }

// The location of the row's code: of a procedure its first line, as the results tree marks
// it; nullptr when no entry or stack frame of the run counts in the row.
const TAddrLocationInfo* RowLocation(const TProfilingData& run, std::string_view name, TCompareDepth depth) {
  const TAddrLocationInfo* best = nullptr;
  auto consider = [&](const TAddrLocationInfo& at) {
    if (ComparisonRowName(at, depth) != name) return;
    if (best == nullptr || (at.Line > 0 && (best->Line <= 0 || at.Line < best->Line))) best = &at;
  };
  for (int i = 0; i < run.InfoCount(); ++i) consider(run.Infos(i)->LocationInfo);
  // Inclusive rows may be callers that no sample ended in.
  for (const TCallStacks::TFrame& frame : run.CallStacks.Frames) consider(frame.Location);
  return best;
}

std::optional<TSourcePosition> SourcePosition(const TAddrLocationInfo& at, TCompareDepth depth) {
  if (!Known(at.Unit)) return std::nullopt;
  if (depth == TCompareDepth::Units || !Known(at.Proc)) return TSourcePosition{at.Unit, 0, {}};
  return TSourcePosition{ProcedureSourceName(at.Proc, at.Unit), at.Line, Known(at.Source) ? at.Source : std::string()};
}

}  // namespace

std::string CompareColumnCaption(int column, TCompareDepth depth) {
  switch (column) {
    case kCompareNameColumn:
      return depth == TCompareDepth::Units ? "Unit" : depth == TCompareDepth::Lines ? "Line" : "Procedure";
    case kCompareBaseColumn: return "Base";
    case kCompareNewColumn: return "New";
    case kCompareChangeColumn: return "Change";
    case kCompareSignificantColumn: return "Significant";
    default: return {};
  }
}

TRgb ChangeColour(TChangeKind kind) {
  switch (kind) {
    case TChangeKind::Grown: return {192, 0, 0};
    case TChangeKind::Shrunk: return {0, 128, 0};
    default: return {128, 128, 128};
  }
}

void TCompareRows::Compare(const TCompareOptions& options) {
  // The result goes into a local first: if CompareRuns throws, options_, comparison_ and order_
  // still belong together.
  TRunComparison comparison = CompareRuns(base_, next_, options);
  options_ = options;
  comparison_ = std::move(comparison);
  // SortRows fills order_ but does not size it, so it needs one slot per row beforehand.
  order_.resize(comparison_.Rows.size());
  SortRows();
}

int TCompareRows::RowNamed(std::string_view name) const {
  // Searches in displayed order for an exact match. The number returned holds only until the next
  // Sort or Compare.
  for (int row = 0; row < RowCount(); ++row)
    if (Row(row).Name == name) return row;
  return -1;
}

std::string TCompareRows::Text(int row, int column) const {
  const TComparisonRow& at = Row(row);
  switch (column) {
    case kCompareNameColumn:
      return at.Name;
    case kCompareBaseColumn:
    case kCompareNewColumn: {
      // Going through Ratio keeps the text and the bar empty in the same cells.
      std::optional<float> ratio = Ratio(row, column);
      return ratio ? RatioText(ratio) : std::string();
    }
    case kCompareChangeColumn: {
      if (at.Presence == TComparisonRow::TPresence::New) return "new";
      if (at.Presence == TComparisonRow::TPresence::Gone) return "gone";
      // A change that rounds to nothing has no sign.
      if (std::fabs(at.ChangePoints) < 0.005) return "0.00";
      // The plus flag writes the sign of a growth too, so 1.25 gives "+1.25". Without the test
      // above, 0.004 would come out as "+0.00" and -0.004 as "-0.00".
      return Format("%+.2f", at.ChangePoints);
    }
    case kCompareSignificantColumn:
      return at.Significant ? "yes" : "no";
    default:
      return {};
  }
}

std::optional<float> TCompareRows::Ratio(int row, int column) const {
  const TComparisonRow& at = Row(row);
  if (column == kCompareBaseColumn && at.Presence != TComparisonRow::TPresence::New)
    return static_cast<float>(at.BaseShare);
  if (column == kCompareNewColumn && at.Presence != TComparisonRow::TPresence::Gone)
    return static_cast<float>(at.NewShare);
  return std::nullopt;
}

TChangeKind TCompareRows::Kind(int row) const {
  const TComparisonRow& at = Row(row);
  // Significance is tested before direction, so even a large change stays grey when it is not
  // significant.
  if (!at.Significant) return TChangeKind::Insignificant;
  return at.ChangePoints > 0 ? TChangeKind::Grown : TChangeKind::Shrunk;
}

TSortDirection TCompareRows::DefaultDirection(int column) {
  return column == kCompareNameColumn ? TSortDirection::Ascending : TSortDirection::Descending;
}

void TCompareRows::Sort(TColumnSort sort) {
  sort_ = sort;
  SortRows();
}

void TCompareRows::SortRows() {
  // From the comparison's order each time, so that equal keys keep it.
  std::iota(order_.begin(), order_.end(), size_t{0});
  auto less = [column = sort_.Column](const TComparisonRow& a, const TComparisonRow& b) {
    switch (column) {
      case kCompareNameColumn: return CompareText(a.Name, b.Name) < 0;
      case kCompareBaseColumn: return a.BaseShare < b.BaseShare;
      case kCompareNewColumn: return a.NewShare < b.NewShare;
      case kCompareChangeColumn: return a.ChangePoints < b.ChangePoints;
      default:
        // Insignificant rows rank below significant ones whatever their size. Descending, a
        // significant +2.0 comes first, then a significant -0.5, then an insignificant +3.0.
        if (a.Significant != b.Significant) return b.Significant;
        return std::fabs(a.ChangePoints) < std::fabs(b.ChangePoints);
    }
  };
  const bool descending = sort_.Direction == TSortDirection::Descending;
  const std::vector<TComparisonRow>& rows = comparison_.Rows;
  std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
    // Descending swaps the arguments instead of negating the result: a negated test would be true
    // for equal keys, which breaks the strict ordering stable_sort requires.
    return descending ? less(rows[b], rows[a]) : less(rows[a], rows[b]);
  });
}

std::string TCompareRows::Summary() const {
  int significant = 0;
  for (const TComparisonRow& row : comparison_.Rows) significant += row.Significant ? 1 : 0;
  // Confidence is a fraction, so 0.99 prints as 99, and the doubled percent signs print one. The
  // casts make the totals match %lld.
  return Format("Base: %lld samples, New: %lld samples; %d significant %s at %g %%%s",
                static_cast<long long>(comparison_.BaseTotal), static_cast<long long>(comparison_.NewTotal),
                significant, significant == 1 ? "change" : "changes", comparison_.Confidence * 100,
                options_.Inclusive ? " (inclusive shares)" : "");
}

// The search names locations by options_.Depth, which must be the depth the rows were named with;
// Compare replaces both together.
std::optional<TCompareRows::TRowSource> TCompareRows::SourceOf(int row) const {
  const std::string& name = Row(row).Name;
  // The new run is searched first, so a row found in both runs opens at its place in the new one.
  for (const TRunResults* run : {&next_, &base_})
    if (const TAddrLocationInfo* at = RowLocation(*run, name, options_.Depth)) {
      std::optional<TSourcePosition> position = SourcePosition(*at, options_.Depth);
      if (!position) return std::nullopt;
      return TRowSource{*position, run};
    }
  return std::nullopt;
}

std::string ComparePageCaption(std::string_view baseFile, std::string_view newCaption) {
  return "Compare: " + std::string(baseFile) + " \u2192 " + std::string(newCaption);
}

std::optional<std::string> DifferentProgramsQuestion(const TProfilingData& base, std::string_view baseName,
                                                     const TProfilingData& next, std::string_view newName) {
  const std::string baseProgram = ProgramModuleName(base), newProgram = ProgramModuleName(next);
  // When either program is unknown there is nothing to tell apart, so no question is asked.
  if (baseProgram.empty() || newProgram.empty() || SameText(baseProgram, newProgram)) return std::nullopt;
  // A string_view need not end in a null character, so the names are printed with an explicit
  // length, which printf-style formats take as an int.
  return Format("\"%.*s\" is a run of %s, \"%.*s\" of %s. Compare runs of different programs all the same?",
                static_cast<int>(baseName.size()), baseName.data(), baseProgram.c_str(),
                static_cast<int>(newName.size()), newName.data(), newProgram.c_str());
}
