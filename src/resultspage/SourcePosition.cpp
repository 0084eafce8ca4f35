/*
 * Turns a selected entity into a place in the source by testing its dynamic type, and works out
 * which lines the view scrolls to and marks.
 */
#include "resultspage/SourcePosition.h"

#include <algorithm>

#include "results/Entities.h"

std::string ProcedureSourceName(std::string_view procName, std::string_view unitName) {
  if (!procName.starts_with('{')) return std::string(unitName);
  size_t close = procName.find('}');
  if (close == std::string_view::npos) return {};
  // For "{Inc.inc}TFoo.Bar" the closing brace is at 8, so 7 characters from index 1 give
  // "Inc.inc".
  return std::string(procName.substr(1, close - 1));
}

std::optional<TSourcePosition> SourcePositionOf(const TPrfBaseInfo* entity) {
  if (dynamic_cast<const TPrfUnitInfo*>(entity)) return TSourcePosition{entity->Name, 0};
  if (auto* proc = dynamic_cast<const TPrfProcInfo*>(entity))
    return TSourcePosition{ProcedureSourceName(proc->Name, proc->UnitName), proc->Line, proc->SourceName};
  if (auto* line = dynamic_cast<const TPrfLineInfo*>(entity))
    return TSourcePosition{ProcedureSourceName(line->ProcName, line->UnitName), line->Line, line->SourceName};
  return std::nullopt;
}

TSourceMark SourceMarkOf(int32_t line) {
  if (line <= 0) return {};
  return {std::max(line - 3, 1), line};
}
