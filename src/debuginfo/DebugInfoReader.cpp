/*
 * Puts one offset's questions to a reader, unit first, because the unit's name both gates the
 * other lookups and is the prefix to strip from procedure names.
 */
#include "debuginfo/DebugInfoReader.h"

namespace {

// The MAP names procedures with their unit ("System.TObject.Create"); the unit is known.
std::string WithoutUnitPrefix(const std::string& proc, const std::string& unit) {
  // The size test keeps the index of the dot inside proc, and the dot stops partial matches: unit
  // "Sys" leaves "System.Run" whole, as character 3 is "t".
  bool prefixed = proc.size() > unit.size() && proc.compare(0, unit.size(), unit) == 0 && proc[unit.size()] == '.';
  return prefixed ? proc.substr(unit.size() + 1) : proc;
}

}  // namespace

void LocateWithReader(const TDebugInfoReader& reader, TProcNames procNames, uint32_t offset,
                      const std::string& moduleName, TAddrLocationInfo& location) {
  std::string unit = reader.UnitNameAt(offset);
  if (unit.empty()) return;
  location.Module = moduleName;
  location.Unit = unit;
  uint32_t distance;
  std::string proc = reader.ProcNameAt(offset, distance);
  if (procNames == TProcNames::MapStyle)
    location.Proc = proc.empty() ? std::string(kUnknownName) : WithoutUnitPrefix(proc, unit);
  else
    location.Proc = proc;
  location.Source = reader.SourceNameAt(offset);
  location.Line = reader.LineNumberAt(offset, distance);
}
