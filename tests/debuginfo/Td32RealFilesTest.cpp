// TD32 of real Delphi and C++Builder builds, resolved through the image and its scanner.
#include <gtest/gtest.h>

#include <fstream>

#include "debuginfo/MapScanner.h"
#include "debuginfo/PeImage.h"
#include "debuginfo/Td32Reader.h"
#include "foundation/TextConv.h"
#include "MapJdbgTestSupport.h"
#include "TestSupport.h"

namespace {

// The 1-based number of the first line at or after `from` whose trimmed text is `text`.
int LineOf(const std::string& fileName, const std::string& text, int from = 1) {
  std::ifstream in(fileName);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    line.erase(line.find_last_not_of(" \r\t") + 1);
    line.erase(0, line.find_first_not_of(" \t"));
    if (n >= from && line == text) return n;
  }
  return 0;
}

}  // namespace

TEST(TD32RealFiles, DelphiConsoleProgram) {
  REQUIRE_REAL_FIXTURES();
  std::string dir = RealFixturesDir() + "delphi-td32-console/";
  TPeBorTD32Image image;
  image.SetFileName(dir + "Project1.exe");
  ASSERT_TRUE(image.IsTD32DebugPresent());
  EXPECT_FALSE(image.TD32FromTds());
  const TTD32InfoScanner& td32 = *image.TD32Scanner();
  uint32_t d;

  // IsPrime starts on the line of its begin.
  int isPrimeBegin = LineOf(dir + "Project1.dpr", "begin", LineOf(dir + "Project1.dpr", "var i : Integer;"));
  ASSERT_EQ(isPrimeBegin, 12);
  EXPECT_EQ(td32.UnitNameAt(0x1DD80), "Project1");
  EXPECT_EQ(td32.ProcNameAt(0x1DD80, d), "IsPrime");
  EXPECT_EQ(td32.SourceNameAt(0x1DD80), "Project1.dpr");
  EXPECT_EQ(td32.LineNumberAt(0x1DD80, d), isPrimeBegin);

  // The main block lies in .itext (segment 2): its code offset is .itext's start plus 0x958.
  // The .dpr gained three blank lines in IsPrime after that build, so its begin moved by 3.
  int mainBegin = LineOf(dir + "Project1.dpr", "begin", LineOf(dir + "Project1.dpr", "numero: Integer;"));
  EXPECT_EQ(mainBegin, 34);
  EXPECT_EQ(td32.UnitNameAt(0x20958), "Project1");
  EXPECT_EQ(td32.ProcNameAt(0x20958, d), "initialization");
  EXPECT_EQ(td32.SourceNameAt(0x20958), "Project1.dpr");
  EXPECT_EQ(td32.LineNumberAt(0x20958, d), mainBegin - 3);

  // .text offset 0x958 is System's code, not the main block.
  EXPECT_EQ(td32.UnitNameAt(0x958), "System");
  EXPECT_NE(td32.ProcNameAt(0x958, d), "initialization");
  // Named as the MAP names it (System.@GetMem).
  EXPECT_EQ(td32.ProcNameAt(0x3338, d), "@GetMem");
  // Procedures of dotted units lose the whole unit: System.SysUtils' and System.UITypes'
  // initialization in .itext.
  EXPECT_EQ(td32.UnitNameAt(0x20870), "System.SysUtils");
  EXPECT_EQ(td32.ProcNameAt(0x20870, d), "initialization");
  EXPECT_EQ(td32.UnitNameAt(0x200F4), "System.UITypes");
  EXPECT_EQ(td32.ProcNameAt(0x200F4, d), "initialization");
  // The first byte of a unit is that unit's.
  EXPECT_EQ(td32.UnitNameAt(0xC1BC), "SysInit");

  std::vector<uint32_t> starts, ends;
  td32.GetCodeRanges(starts, ends);
  ASSERT_FALSE(starts.empty());
  EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
  EXPECT_EQ(starts.front(), 0u);
  EXPECT_EQ(ends.back(), 0x20000u + 0xC70);  // the end of .itext
}

TEST(TD32RealFiles, IndexMatchesWalkOnDelphiProgram) {
  REQUIRE_REAL_FIXTURES();
  TPeBorTD32Image image;
  image.SetFileName(RealFixturesDir() + "delphi-td32-console/Project1.exe");
  ASSERT_TRUE(image.IsTD32DebugPresent());
  const TTD32InfoScanner& td32 = *image.TD32Scanner();
  TTD32ListWalk walk(td32);
  // Every procedure's bounds and a spread of offsets over .text and .itext.
  std::vector<uint32_t> offsets;
  for (const TProcSymbolInfo* p : td32.Procedures())
    for (uint32_t x : {p->CodeStart - 1, p->CodeStart, p->CodeStart + p->Size - 1, p->CodeStart + p->Size}) offsets.push_back(x);
  for (uint32_t x = 0; x < 0x20D00; x += 13) offsets.push_back(x);
  for (uint32_t x : offsets) ASSERT_EQ(LookUp(td32, x), LookUp(walk, x)) << std::hex << x;
}

TEST(TD32RealFiles, CBuilderTdsBesideTheExecutable) {
  REQUIRE_REAL_FIXTURES();
  TPeBorTD32Image image;
  image.SetFileName(RealFixturesDir() + "cbuilder6-tds/Project1.exe");
  ASSERT_TRUE(image.IsTD32DebugPresent());
  EXPECT_TRUE(image.TD32FromTds());
  const TTD32InfoScanner& td32 = *image.TD32Scanner();
  uint32_t d;
  EXPECT_EQ(td32.ProcNameAt(0x360, d), "main");
  EXPECT_EQ(td32.LineNumberAt(0x360, d), 9);
  EXPECT_EQ(td32.LineNumberAt(0x366, d), 11);
  EXPECT_EQ(td32.UnitNameAt(0xA4), "c0nt.asm");
  // The source path is stored in the ANSI code page: read as such, not mangled.
  std::string unit = td32.UnitNameAt(0x360);
  EXPECT_TRUE(IsValidUtf8(unit));
  EXPECT_EQ(unit.find('\xEF'), std::string::npos);  // no replacement characters (EF BF BD)
  EXPECT_EQ(unit, AnsiToUtf8("L:\\Embarcadero RAD Studio XE8 22.0.19027.8951 Architect\\PROJECTS\\"
                             "\xCA\xEE\xEF\xE8\xFF Scanner\\Unit1.cpp"));
  EXPECT_EQ(td32.SourceNameAt(0x360), unit);
}

// The 64-bit programs' TD32 names procedures in mangled form; they must read as the MAP's
// names. Constructors are the exception: their names are not in the mangled form, which
// gives every one of them "Create".
TEST(TD32RealFiles, SixtyFourBitProceduresAreNamedAsTheMapNamesThem) {
  REQUIRE_REAL_FIXTURES();
  for (const char* program : {"hello", "two_units"}) {
    std::string base = RealFixturesDir() + "delphi-tokyo-win64-console/" + program;
    TPeBorTD32Image image;
    image.SetFileName(base + ".exe");
    ASSERT_TRUE(image.IsTD32DebugPresent()) << program;
    const TTD32InfoScanner& td32 = *image.TD32Scanner();
    TMapScanner map(base + ".map");
    int compared = 0;
    for (const TMapProcName& symbol : map.Publics()) {
      uint32_t x = symbol.CodeOffset, d;
      std::string name = td32.ProcNameAt(x, d);
      if (name.empty() || td32.UnitNameAt(x) != map.UnitNameAt(x)) continue;  // no procedure there
      std::string unit = map.UnitNameAt(x);
      std::string expected = map.ProcNameAt(x, d);
      if (expected.starts_with(unit + ".")) expected.erase(0, unit.size() + 1);
      if (name.ends_with(".Create") && expected.find(".Create") != std::string::npos) continue;
      EXPECT_EQ(name, expected) << program << " at " << std::hex << x;
      ++compared;
    }
    EXPECT_GT(compared, 600) << program;
  }
}

TEST(TD32RealFiles, NoDebugInformation) {
  REQUIRE_REAL_FIXTURES();
  TPeBorTD32Image image;
  image.SetFileName(RealFixturesDir() + "no-debug-info/bdc1.exe");
  EXPECT_TRUE(image.IsLoaded());
  EXPECT_FALSE(image.IsTD32DebugPresent());
}
