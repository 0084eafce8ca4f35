// Any bytes as JDBG data: the scanner stays inside the data and its index answers as the
// table walk does.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "debuginfo/JdbgScanner.h"
#include "debuginfo/MapScanner.h"
#include "IndexMatchesWalk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  TBinDebugScanner scanner(bytes);
  TJdbgTableWalk walk(bytes);
  std::vector<uint32_t> starts, ends;
  scanner.GetCodeRanges(starts, ends);
  if (starts.size() != ends.size()) __builtin_trap();
  scanner.ModuleName();

  std::vector<uint32_t> offsets{0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  offsets.insert(offsets.end(), starts.begin(), starts.end());
  offsets.insert(offsets.end(), ends.begin(), ends.end());
  // Offsets taken from the data's own bytes reach the starts of its entries.
  for (size_t i = 0; i + 4 <= size && offsets.size() < 48; i += 7) {
    uint32_t x;
    std::memcpy(&x, data + i, 4);
    offsets.push_back(x & 0xFFFF);
  }
  for (uint32_t x : offsets)
    if (!IndexMatchesWalk(scanner, walk, x)) __builtin_trap();
  return 0;
}
