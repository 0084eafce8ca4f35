/*
 * Builds the list of callers for one selected entity. Show clears the grid, chooses the arguments
 * of CallersView by the entity's dynamic type, takes the callers out of the returned list, adds a
 * row for samples that no caller accounts for, and sorts. Text then works from the rows and totals
 * stored at that moment, so a changed run needs another Show. The sort lives apart from the rows:
 * neither Clear nor Show resets it.
 */
#include "resultspage/CallersGrid.h"

#include <algorithm>

#include "foundation/StrUtils.h"
#include "results/Ratios.h"
#include "resultspage/ResultsTree.h"

namespace {

// The samples of every entry of one procedure of one unit (of one module, when given).
int32_t ProcedureSamples(const TProfilingData& data, TNameFilter module, const std::string& unit,
                         const std::string& proc) {
  int32_t samples = 0;
  for (const auto& info : data.ProfilingInfo) {
    const TAddrLocationInfo& at = info->LocationInfo;
    // Without a module, entries with equal unit and procedure names are summed across all modules.
    if ((!module || at.Module == *module) && at.Unit == unit && at.Proc == proc)
      samples = AddSamples(samples, info->HitCount);
  }
  return samples;
}

}  // namespace

void TCallersGrid::Clear() {
  // totalSamples_ may stay as it is: Text reads it only for an existing row, and Show sets it
  // before it stores rows.
  label_.clear();
  entitySamples_ = 0;
  rows_.clear();
}

void TCallersGrid::Show(const TProfilingData& data, const TResultsNode* node) {
  if (!node) {
    Clear();
    return;
  }
  Show(data, &node->Entity(), node->Parent() ? &node->Parent()->Entity() : nullptr);
}

void TCallersGrid::Show(const TProfilingData& data, const TPrfBaseInfo* entity, const TPrfBaseInfo* parent) {
  // The new rows are built in locals and stored at the end, so a null entity, an unhandled type or
  // an exception from CallersView leaves an empty grid instead of the previous entity's callers.
  Clear();
  if (!entity) return;
  // A line's own samples are only part of those its procedure's callers made.
  if (dynamic_cast<const TPrfLineInfo*>(entity) && parent) entity = parent;

  TPrfInfoList callers;
  int32_t samples = entity->Samples;
  std::string label;
  if (dynamic_cast<const TPrfModuleInfo*>(entity)) {
    label = " Calls into module " + entity->Name;
    data.CallersView(callers, entity->Name, kNoFilter, kNoFilter);
  } else if (dynamic_cast<const TPrfUnitInfo*>(entity)) {
    label = " Calls into unit " + entity->Name;
    data.CallersView(callers, ModuleScope(*entity), kNoFilter, entity->Name);
  } else if (auto* proc = dynamic_cast<const TPrfProcInfo*>(entity)) {
    label = " Calls to procedure " + proc->Name;
    data.CallersView(callers, ModuleScope(*proc), proc->Name, proc->UnitName);
  } else if (auto* line = dynamic_cast<const TPrfLineInfo*>(entity)) {
    label = " Calls to procedure " + line->ProcName;
    data.CallersView(callers, ModuleScope(*line), line->ProcName, line->UnitName);
    // Reached only for a line without a parent. If the procedure has entries of 30 and 70 samples,
    // the divisor is 100 whichever line is shown.
    samples = ProcedureSamples(data, ModuleScope(*line), line->UnitName, line->ProcName);
  } else {
    return;
  }

  std::vector<TRow> rows;
  rows.reserve(static_cast<size_t>(callers.Count()) + 1);
  // 64 bits wide, so that adding up many 32-bit counts cannot overflow before the comparison with
  // samples.
  int64_t known = 0;
  for (int i = 0; i < callers.Count(); ++i) {
    std::unique_ptr<TPrfBaseInfo> caller = callers.Extract(i);
    int32_t count = caller->Samples;
    known += count;
    // The row takes over ownership. The cast is unchecked and relies on CallersView listing only
    // TPrfProcInfo entries.
    rows.push_back({std::unique_ptr<TPrfProcInfo>(static_cast<TPrfProcInfo*>(caller.release())), count});
  }
  if (known < samples) rows.push_back({nullptr, static_cast<int32_t>(samples - known)});

  label_ = std::move(label);
  entitySamples_ = samples;
  totalSamples_ = data.TotalProfilingSamples;
  rows_ = std::move(rows);
  SortRows();
}

std::string_view TCallersGrid::CellName(const TRow& row, int column) const {
  if (!row.Entity) return kUnknownName;
  return column == kCallerUnitColumn ? row.Entity->UnitName : row.Entity->Name;
}

std::string TCallersGrid::Text(int index, int column) const {
  const TRow& row = Row(index);
  switch (column) {
    case kCallerUnitColumn:
    case kCallerProcedureColumn:
      return std::string(CellName(row, column));
    case kCallerSamplesColumn:
      return std::to_string(row.Samples);
    case kCallerLocalRatioColumn:
      return RatioText(LocalRatio(row.Samples, entitySamples_));
    case kCallerGlobalRatioColumn:
      return RatioText(GlobalRatio(row.Samples, totalSamples_));
    default:
      return {};
  }
}

TSortDirection TCallersGrid::DefaultDirection(int column) {
  return column <= kCallerProcedureColumn ? TSortDirection::Ascending : TSortDirection::Descending;
}

void TCallersGrid::Sort(TColumnSort sort) {
  sort_ = sort;
  SortRows();
}

void TCallersGrid::SortRows() {
  bool descending = sort_.Direction == TSortDirection::Descending;
  // The ratio columns sort by Samples too: all rows share one divisor, so the order is the same.
  int column = sort_.Column;
  // Stable, so that equal keys keep the view's order by name, the "???" row after them.
  if (column <= kCallerProcedureColumn)
    std::stable_sort(rows_.begin(), rows_.end(), [&](const TRow& a, const TRow& b) {
      int c = CompareText(CellName(a, column), CellName(b, column));
      // Descending flips the test rather than reversing the sorted rows, which would also turn
      // equal keys round.
      return descending ? c > 0 : c < 0;
    });
  else
    std::stable_sort(rows_.begin(), rows_.end(),
                     [&](const TRow& a, const TRow& b) { return descending ? b.Samples < a.Samples : a.Samples < b.Samples; });
}
