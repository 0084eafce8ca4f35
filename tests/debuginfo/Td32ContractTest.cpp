// The readers' contract: the facts of the small MAP shared by the MAP and JDBG tests, encoded
// as TD32, answer the same, but for the documented differences.
#include <gtest/gtest.h>

#include <optional>

#include "debuginfo/DebugInfo.h"
#include "debuginfo/MapScanner.h"
#include "debuginfo/Td32Reader.h"
#include "MapJdbgTestSupport.h"
#include "SmallTd32.h"
#include "Td32Builder.h"

namespace {


// The MAP answer as TDebugInfo shows it: the procedure without its unit prefix.
TLookup WithoutUnitPrefix(TLookup lookup) {
  if (lookup.Proc.starts_with(lookup.Unit + ".")) lookup.Proc.erase(0, lookup.Unit.size() + 1);
  return lookup;
}

struct TRow {
  uint32_t x;
  std::optional<TLookup> td32;  // when TD32 answers otherwise
};

}  // namespace

TEST(TD32Contract, SameFactsAsMapAndJdbg) {
  TMapScanner map(Bytes(kSmallMap));
  std::vector<uint8_t> data = SmallTd32();
  TTD32InfoScanner td32(data, TTD32SegmentMap({0x1000, 0x2000, 0x3000}));
  const TRow rows[] = {
      {0x00, {}},
      {0x05, {}},
      {0x12, {}},
      {0x44, {}},
      // After a file's last line record TD32 gives no line, where MAP takes the nearest lower.
      {0x52, TLookup{"SysUtils", "Trim", "SysUtils.pas", 0, 0x40, 2, 0}},
      {0x75, {}},
      // Main.pas's .text lines are followed by its .itext lines, so 0xA4 has a line above it.
      {0xA4, {}},
      {0x1004, {}},
      {0x2000, {}},
  };
  for (const TRow& row : rows) {
    TLookup expected = row.td32.value_or(WithoutUnitPrefix(LookUp(map, row.x)));
    EXPECT_EQ(LookUp(td32, row.x), expected) << std::hex << row.x;
  }
  std::vector<uint32_t> mapStarts, mapEnds, starts, ends;
  map.GetCodeRanges(mapStarts, mapEnds);
  td32.GetCodeRanges(starts, ends);
  EXPECT_EQ(starts, mapStarts);
  EXPECT_EQ(ends, mapEnds);
}
