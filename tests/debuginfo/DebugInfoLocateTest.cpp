// Locate and GetCodeRanges of TDebugInfo: one table of (offset -> module, unit, procedure,
// source, line) answered through each kind of source, with the documented differences.
#include <gtest/gtest.h>

#include <optional>

#include "debuginfo/DebugInfo.h"
#include "foundation/Streams.h"
#include "MapJdbgTestSupport.h"
#include "ModuleInfoTestSupport.h"
#include "SmallTd32.h"
#include "Td32Builder.h"

namespace {

struct TRow {
  uint32_t x;
  TAddrLocationInfo map;
  std::optional<TAddrLocationInfo> jdbg = std::nullopt;  // when JDBG answers otherwise
  std::optional<TAddrLocationInfo> td32 = std::nullopt;  // when TD32 answers otherwise
};

const TAddrLocationInfo kNowhere{"???", "???", "???", "???", 0};

// Over kSmallMap: MAP procedures lose their "Unit." prefix and read "???" when unknown;
// JDBG keeps names whole, leaves them empty when unknown, has no unit ends and no source
// name from the last source-file entry on. TD32 names are tidied as the MAP's, are empty
// when unknown, and give no line after a file's last line record.
const TRow kRows[] = {
    {0x00, {"Demo.exe", "System", "TObject.Create", "", 0}, TAddrLocationInfo{"Demo.exe", "System", "System.TObject.Create", "", 0}},
    {0x05, {"Demo.exe", "System", "TObject.Create", "System.pas", 10},
     TAddrLocationInfo{"Demo.exe", "System", "System.TObject.Create", "System.pas", 10}},
    {0x12, {"Demo.exe", "System", "@GetMem", "System.pas", 11},
     TAddrLocationInfo{"Demo.exe", "System", "System.@GetMem", "System.pas", 11}},
    // In a unit's code before its first procedure.
    {0x44, {"Demo.exe", "SysUtils", "???", "", 0}, TAddrLocationInfo{"Demo.exe", "SysUtils", "", "", 0},
     TAddrLocationInfo{"Demo.exe", "SysUtils", "", "", 0}},
    {0x52, {"Demo.exe", "SysUtils", "Trim", "SysUtils.pas", 51},
     TAddrLocationInfo{"Demo.exe", "SysUtils", "SysUtils.Trim", "SysUtils.pas", 51},
     TAddrLocationInfo{"Demo.exe", "SysUtils", "Trim", "SysUtils.pas", 0}},
    // Between units.
    {0x75, kNowhere, TAddrLocationInfo{"Demo.exe", "SysUtils", "SysUtils.Trim", "SysUtils.pas", 51}},
    {0xA4, {"Demo.exe", "Main", "Run", "Main.pas", 101}, TAddrLocationInfo{"Demo.exe", "Main", "Main.Run", "Main.pas", 101}},
    // .itext; a procedure named like its unit.
    {0x1004, {"Demo.exe", "Main", "Main", "Main.pas", 200}, TAddrLocationInfo{"Demo.exe", "Main", "Main.Main", "", 200}},
    {0x2000, kNowhere, TAddrLocationInfo{"Demo.exe", "Main", "Main.Main", "", 201}},
};

// kSmallMap's facts as TD32 inside a Borland-built executable whose .text, .itext and .data
// lie at 0x1000, 0x2000 and 0x3000; each file's range runs from its first line to its unit's end.
std::vector<uint8_t> SmallTd32Executable() {
  TPeBuilder pe;
  pe.Borland();
  pe.Sections = {{".text", std::vector<uint8_t>(0x100, 0xC3)},
                 {".itext", std::vector<uint8_t>(0x10, 0xC3)},
                 {".data", std::vector<uint8_t>(0x10, 0), 0, 0xC0000040}};
  pe.DebugEntries = {TImageDebugDirectory{}};
  pe.DebugData = SmallTd32();
  return pe.Build();
}

class DebugInfoLocate : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = dir_.File("Demo.exe");
    WriteFileBytes(exe_, PlainTestPe());
  }
  TAddrLocationInfo Locate(const TDebugInfo& info, uint32_t x) {
    TAddrLocationInfo location{"stale", "stale", "stale", "stale", -1};
    info.Locate(x, location);
    return location;
  }
  TTempDir dir_;
  std::string exe_;
};

TEST_F(DebugInfoLocate, OneTableThroughMapJdbgAndTD32) {
  WriteDated(dir_.File("Demo.map"), AsBytes(kSmallMap), exe_, 0);
  TDebugInfo map(exe_);
  ASSERT_TRUE(map.UsesMap());
  std::string jdbgData = JdbgOf(kSmallMap, "Demo");
  WriteDated(dir_.File("Demo.jdbg"), AsBytes(jdbgData), exe_, 0);
  TDebugInfo jdbg(exe_);
  ASSERT_TRUE(jdbg.UsesJdbg());
  // TD32 comes first, whatever lies beside the executable.
  WriteFileBytes(exe_, SmallTd32Executable());
  TDebugInfo td32(exe_);
  ASSERT_TRUE(td32.UsesTD32());
  for (const TRow& row : kRows) {
    EXPECT_EQ(Locate(map, row.x), row.map) << "MAP at " << std::hex << row.x;
    EXPECT_EQ(Locate(jdbg, row.x), row.jdbg.value_or(row.map)) << "JDBG at " << std::hex << row.x;
    EXPECT_EQ(Locate(td32, row.x), row.td32.value_or(row.map)) << "TD32 at " << std::hex << row.x;
  }
}

TEST_F(DebugInfoLocate, CodeRangesOfEachSource) {
  WriteDated(dir_.File("Demo.map"), AsBytes(kSmallMap), exe_, 0);
  std::vector<uint32_t> starts, ends;
  TDebugInfo(exe_).GetCodeRanges(starts, ends);
  EXPECT_EQ(starts, (std::vector<uint32_t>{0x00, 0x40, 0x80, 0x1000}));
  EXPECT_EQ(ends, (std::vector<uint32_t>{0x40, 0x70, 0x100, 0x1010}));

  // JDBG: the first unit starts at 0 (no range for that zero delta), each range ends where
  // the next unit starts, and the last unit gives none.
  std::string jdbgData = JdbgOf(kSmallMap, "Demo");
  WriteDated(dir_.File("Demo.jdbg"), AsBytes(jdbgData), exe_, 0);
  starts.clear(), ends.clear();
  TDebugInfo(exe_).GetCodeRanges(starts, ends);
  EXPECT_EQ(starts, (std::vector<uint32_t>{0x00, 0x40, 0x80}));
  EXPECT_EQ(ends, (std::vector<uint32_t>{0x40, 0x80, 0x1000}));

  // TD32: every code segment of every module, sorted, as the MAP lists them.
  WriteFileBytes(exe_, SmallTd32Executable());
  starts.clear(), ends.clear();
  TDebugInfo(exe_).GetCodeRanges(starts, ends);
  EXPECT_EQ(starts, (std::vector<uint32_t>{0x00, 0x40, 0x80, 0x1000}));
  EXPECT_EQ(ends, (std::vector<uint32_t>{0x40, 0x70, 0x100, 0x1010}));
}

TEST_F(DebugInfoLocate, DamagedJdbgDataStaysInsideItself) {
  // A header that claims tables far past the data's end.
  std::string data = JdbgOf(kSmallMap, "Demo");
  std::string damaged = data.substr(0, 40);
  for (size_t i = 8; i < damaged.size(); ++i) damaged[i] = static_cast<char>(0xFF);
  WriteDated(dir_.File("Demo.jdbg"), AsBytes(damaged), exe_, 0);
  TDebugInfo info(exe_);
  EXPECT_TRUE(info.UsesJdbg());
  for (uint32_t x : {0u, 0x44u, 0xFFFFFFFFu}) Locate(info, x);
  std::vector<uint32_t> starts, ends;
  info.GetCodeRanges(starts, ends);
  EXPECT_EQ(starts.size(), ends.size());
}

TEST_F(DebugInfoLocate, RealTD32Executable) {
  REQUIRE_REAL_FIXTURES();
  TDebugInfo info(RealFixturesDir() + "delphi-td32-console/Project1.exe");
  ASSERT_TRUE(info.UsesTD32());
  // The main block's code lies in .itext.
  TAddrLocationInfo main = Locate(info, 0x20958);
  EXPECT_EQ(main.Module, "Project1.exe");
  EXPECT_EQ(main.Unit, "Project1");
  EXPECT_EQ(main.Line, 31);
  std::vector<uint32_t> starts, ends;
  info.GetCodeRanges(starts, ends);
  ASSERT_FALSE(starts.empty());
  bool covered = false;
  for (size_t i = 0; i < starts.size(); ++i) covered |= starts[i] <= 0x20958 && 0x20958 < ends[i];
  EXPECT_TRUE(covered);
}

}  // namespace
