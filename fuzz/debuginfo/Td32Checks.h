// Checks shared by the TD32 fuzzers: every lookup stays inside the data and the scanner's
// index answers as the walk over its lists.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "debuginfo/Td32Reader.h"

inline void CheckTd32Scanner(const TTD32InfoScanner& scanner, const uint8_t* data, size_t size) {
  TTD32ListWalk walk(scanner);
  std::vector<uint32_t> starts, ends;
  scanner.GetCodeRanges(starts, ends);
  if (starts.size() != ends.size()) __builtin_trap();
  std::vector<uint32_t> offsets{0, 1, 0x20000, 0x7FFFFFFF, 0xFFFFFFFF};
  for (size_t i = 0; i < starts.size() && i < 16; ++i)
    offsets.insert(offsets.end(), {starts[i], ends[i] - 1, ends[i]});
  for (const TProcSymbolInfo* p : scanner.Procedures()) {
    if (offsets.size() > 64) break;
    offsets.insert(offsets.end(), {p->CodeStart, p->CodeStart + p->Size - 1});
  }
  // Offsets taken from the data's own bytes reach its ranges and line records.
  for (size_t i = 0; i + 4 <= size && offsets.size() < 96; i += 5) {
    uint32_t x;
    std::memcpy(&x, data + i, 4);
    offsets.push_back(x);
  }
  for (uint32_t x : offsets) {
    uint32_t d1, d2;
    if (scanner.UnitStartAt(x) != walk.UnitStartAt(x) || scanner.UnitNameAt(x) != walk.UnitNameAt(x) ||
        scanner.ProcNameAt(x, d1) != walk.ProcNameAt(x, d2) || d1 != d2 ||
        scanner.SourceNameAt(x) != walk.SourceNameAt(x) ||
        scanner.LineNumberAt(x, d1) != walk.LineNumberAt(x, d2) || d1 != d2)
      __builtin_trap();
  }
}
