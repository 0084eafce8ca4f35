// Any text through the MAP scanner and the JDBG generator: no read outside the text, and
// the data made of it passes the format check and reads the same through index and walk.
#include <cstddef>
#include <cstdint>
#include <span>

#include "debuginfo/JdbgGenerator.h"
#include "debuginfo/JdbgScanner.h"
#include "debuginfo/MapScanner.h"
#include "IndexMatchesWalk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TBinDebugGenerator generator(std::span(data, size), "Fuzz");
  std::vector<uint32_t> offsets{0, 1, 0x7FFFFFFF, 0xFFFFFFFF};
  for (const TMapSegment& segment : generator.CodeSegments())
    offsets.insert(offsets.end(), {segment.CodeStart, segment.CodeEnd - 1, segment.CodeEnd});
  for (const TMapLineNumber& line : generator.Lines()) offsets.push_back(line.CodeOffset + 1);
  if (offsets.size() > 64) offsets.resize(64);

  uint32_t distance;
  for (uint32_t x : offsets) {
    generator.UnitStartAt(x);
    generator.UnitNameAt(x);
    generator.ProcNameAt(x, distance);
    generator.SourceNameAt(x);
    generator.LineNumberAt(x, distance);
  }

  if (!generator.SetChecksum()) __builtin_trap();
  std::span<const uint8_t> jdbg = generator.DataStream().Bytes();
  TBinDebugScanner scanner(jdbg);
  TJdbgTableWalk walk(jdbg);
  if (!scanner.FormatOk()) __builtin_trap();
  for (uint32_t x : offsets)
    if (!IndexMatchesWalk(scanner, walk, x)) __builtin_trap();
  return 0;
}
