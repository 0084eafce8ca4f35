// The five lookups of the three readers from one table: the MAP scanner, and the JDBG
// scanner and table walk over the data generated from the same MAP.
#include <gtest/gtest.h>

#include <optional>

#include "debuginfo/JdbgScanner.h"
#include "debuginfo/MapScanner.h"
#include "MapJdbgTestSupport.h"

namespace {

struct TRow {
  uint32_t x;
  TLookup map;
  std::optional<TLookup> jdbg;  // when JDBG answers otherwise
};

const TLookup kNothing{"", "", "", 0, kNoUnitStart, 0, 0};

const TRow kRows[] = {
    // Before the first source file and line of the unit.
    {0x00, {"System", "System.TObject.Create", "", 0, 0x00, 0, 0}, {}},
    {0x05, {"System", "System.TObject.Create", "System.pas", 10, 0x00, 5, 1}, {}},
    {0x12, {"System", "System.@GetMem", "System.pas", 11, 0x00, 2, 2}, {}},
    // Before SysUtils' first public: System's publics, source and lines lie below but do not count.
    {0x44, {"SysUtils", "", "", 0, 0x40, 0, 0}, {}},
    {0x52, {"SysUtils", "SysUtils.Trim", "SysUtils.pas", 51, 0x40, 2, 2}, {}},
    // A gap between units: JDBG records no unit ends.
    {0x75, kNothing, TLookup{"SysUtils", "SysUtils.Trim", "SysUtils.pas", 51, 0x40, 0x25, 0x25}},
    {0xA4, {"Main", "Main.Run", "Main.pas", 101, 0x80, 0x14, 4}, {}},
    // .itext (ICODE) is code; JDBG has no source name at or after the last source-file entry.
    {0x1004, {"Main", "Main.Main", "Main.pas", 200, 0x1000, 4, 4}, TLookup{"Main", "Main.Main", "", 200, 0x1000, 4, 4}},
    // Past every unit (where the data public lies): JDBG's last unit has no end.
    {0x2000, kNothing, TLookup{"Main", "Main.Main", "", 201, 0x1000, 0x1000, 0xFF8}},
};

TEST(MapJdbgLookup, ThreeReadersAnswerTheTable) {
  TMapScanner map(Bytes(kSmallMap));
  std::string data = JdbgOf(kSmallMap);
  TBinDebugScanner scanner(Bytes(data));
  TJdbgTableWalk walk(Bytes(data));
  ASSERT_TRUE(scanner.FormatOk());
  EXPECT_EQ(scanner.ModuleName(), "Small");
  for (const TRow& row : kRows) {
    TLookup jdbg = row.jdbg.value_or(row.map);
    EXPECT_EQ(LookUp(map, row.x), row.map) << "MAP at " << std::hex << row.x;
    EXPECT_EQ(LookUp(scanner, row.x), jdbg) << "JDBG index at " << std::hex << row.x;
    EXPECT_EQ(LookUp(walk, row.x), jdbg) << "JDBG walk at " << std::hex << row.x;
  }
}

// Code compiled from an include file: Delphi writes a "Line numbers" block per file of a
// unit. Each reader names the include file for its lines and the unit's file for the rest.
TEST(MapJdbgLookup, LinesOfAnIncludeFileNameIt) {
  std::string text = kSmallMap;
  const std::string mainBlock = "Line numbers for Main(Main.pas) segment .text\n\n   100 0001:00000090   101 0001:000000A0\n";
  size_t at = text.find(mainBlock);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, mainBlock.size(),
               "Line numbers for Main(Main.pas) segment .text\n\n   100 0001:00000090\n\n"
               "Line numbers for Main(Defines.inc) segment .text\n\n    12 0001:000000A0    13 0001:000000B0\n\n"
               "Line numbers for Main(Main.pas) segment .text\n\n   103 0001:000000C0\n");
  TMapScanner map(Bytes(text));
  std::string data = JdbgOf(text);
  TBinDebugScanner scanner(Bytes(data));
  TJdbgTableWalk walk(Bytes(data));
  struct TCase {
    uint32_t x;
    const char* source;
    int32_t line;
  };
  for (const TCase& c : {TCase{0x94, "Main.pas", 100}, TCase{0xA4, "Defines.inc", 12}, TCase{0xB8, "Defines.inc", 13},
                         TCase{0xC4, "Main.pas", 103}}) {
    uint32_t distance;
    EXPECT_EQ(map.SourceNameAt(c.x), c.source) << std::hex << c.x;
    EXPECT_EQ(map.LineNumberAt(c.x, distance), c.line) << std::hex << c.x;
    EXPECT_EQ(scanner.SourceNameAt(c.x), c.source) << std::hex << c.x;
    EXPECT_EQ(scanner.LineNumberAt(c.x, distance), c.line) << std::hex << c.x;
    EXPECT_EQ(walk.SourceNameAt(c.x), c.source) << std::hex << c.x;
  }
}

TEST(MapJdbgLookup, CodeRangesOfEachSource) {
  TMapScanner map(Bytes(kSmallMap));
  std::vector<uint32_t> starts, ends;
  map.GetCodeRanges(starts, ends);
  EXPECT_EQ(starts, (std::vector<uint32_t>{0x00, 0x40, 0x80, 0x1000}));
  EXPECT_EQ(ends, (std::vector<uint32_t>{0x40, 0x70, 0x100, 0x1010}));

  // JDBG: the first unit starts at 0 (no range), each range ends at the next unit's start,
  // and the last unit gives none.
  std::string data = JdbgOf(kSmallMap);
  starts.clear(), ends.clear();
  TBinDebugScanner(Bytes(data)).GetCodeRanges(starts, ends);
  EXPECT_EQ(starts, (std::vector<uint32_t>{0x00, 0x40, 0x80}));
  EXPECT_EQ(ends, (std::vector<uint32_t>{0x40, 0x80, 0x1000}));
}

}  // namespace
