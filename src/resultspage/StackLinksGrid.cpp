/*
 * Holds one side of a butterfly, callers or callees, as grid rows, and finds the source place of a
 * procedure known only by its name in the stacks. Show copies the rows and the total that Ratio
 * divides by.
 */
#include "resultspage/StackLinksGrid.h"

#include "results/Ratios.h"
#include "results/StackExportsSupport.h"

void TStackLinksGrid::Show(const TButterfly& butterfly) {
  Clear();
  // Clear has already run, so leaving here shows an empty grid, not the previous procedure's rows.
  if (butterfly.Name.empty() || butterfly.Total == 0) return;
  total_ = butterfly.Total;
  rows_ = side_ == TSide::Callers ? butterfly.Callers : butterfly.Callees;
  const std::string samples = std::to_string(butterfly.Total) + (butterfly.Total == 1 ? " sample" : " samples");
  label_ = side_ == TSide::Callers ? " Callers of " + butterfly.Name + " (" + samples + ")"
                                   : " Callees of " + butterfly.Name;
}

void TStackLinksGrid::Clear() {
  label_.clear();
  total_ = 0;
  rows_.clear();
}

std::optional<float> TStackLinksGrid::Ratio(int row) const {
  // A row outside the grid throws from at().
  return SamplesRatio(rows_.at(static_cast<size_t>(row)).Samples, total_);
}

std::string TStackLinksGrid::Text(int row, int column) const {
  switch (column) {
    case kLinkNameColumn: return Name(row);
    case kLinkSamplesColumn: return std::to_string(rows_.at(static_cast<size_t>(row)).Samples);
    case kLinkRatioColumn: return RatioText(Ratio(row));
    default: return {};
  }
}

std::optional<TSourcePosition> StackProcedureSource(const TCallStacks& stacks, std::string_view name) {
  const TCallStacks::TFrame* best = nullptr;
  for (const TCallStacks::TFrame& frame : stacks.Frames) {
    if (!HasProcedureName(frame) || frame.Location.Line <= 0 || StackFrameName(frame, false) != name) continue;
    if (best == nullptr || frame.Location.Line < best->Location.Line) best = &frame;
  }
  if (best == nullptr) return std::nullopt;
  const TAddrLocationInfo& at = best->Location;
  return TSourcePosition{ProcedureSourceName(at.Proc, at.Unit), at.Line, FrameSource(*best)};
}
