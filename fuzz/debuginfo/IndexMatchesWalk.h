// The JDBG index must give the reference walk's answer to every lookup.
#pragma once

#include <cstdint>

#include "debuginfo/JdbgScanner.h"

inline bool IndexMatchesWalk(const TBinDebugScanner& scanner, const TJdbgTableWalk& walk, uint32_t x) {
  uint32_t d1, d2;
  return scanner.UnitStartAt(x) == walk.UnitStartAt(x) && scanner.UnitNameAt(x) == walk.UnitNameAt(x) &&
         scanner.ProcNameAt(x, d1) == walk.ProcNameAt(x, d2) && d1 == d2 &&
         scanner.SourceNameAt(x) == walk.SourceNameAt(x) && scanner.LineNumberAt(x, d1) == walk.LineNumberAt(x, d2) &&
         d1 == d2;
}
