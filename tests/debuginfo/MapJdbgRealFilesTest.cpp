// The readers against files made by real Delphi linkers and by another JDBG tool.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "debuginfo/JdbgGenerator.h"
#include "debuginfo/JdbgScanner.h"
#include "debuginfo/MapScanner.h"
#include "foundation/Streams.h"
#include "MapJdbgTestSupport.h"
#include "TestSupport.h"

namespace {

struct TBuild {
  const char* folder;
  const char* name;
};
const TBuild kBuilds[] = {{"delphi7-package", "dbxoodbc70"}, {"delphi-xe2-package", "dbxoodbc160"}};

std::string PathOf(const TBuild& b, const char* extension) {
  return RealFixturesDir() + b.folder + "/" + b.name + extension;
}

// Every offset where some table starts, with its neighbours, plus random ones.
std::vector<uint32_t> OffsetsOfInterest(const TMapScanner& map) {
  std::set<uint32_t> offsets{0};
  auto add = [&](uint32_t x) {
    for (uint32_t d : {0xFFFFFFFFu, 0u, 1u}) offsets.insert(x + d);
  };
  for (const TMapSegment& s : map.CodeSegments()) add(s.CodeStart), add(s.CodeEnd);
  for (const TMapProcName& p : map.Publics()) add(p.CodeOffset);
  for (const TMapProcName& p : map.SourceFiles()) add(p.CodeOffset);
  for (const TMapLineNumber& l : map.Lines()) add(l.CodeOffset);
  std::mt19937 random(5);
  uint32_t top = map.CodeSegments().empty() ? 0x10000 : map.CodeSegments().back().CodeEnd + 0x100;
  for (int i = 0; i < 2000; ++i) offsets.insert(random() % top);
  return {offsets.begin(), offsets.end()};
}

TEST(MapJdbgRealFiles, GeneratedJdbgIsByteIdenticalToTheRealOne) {
  REQUIRE_REAL_FIXTURES();
  for (const TBuild& b : kBuilds) {
    TBinDebugGenerator generator(PathOf(b, ".map"));
    ASSERT_TRUE(generator.SetChecksum());
    std::vector<uint8_t> real = ReadFileBytes(PathOf(b, ".jdbg"));
    auto ours = generator.DataStream().Bytes();
    EXPECT_TRUE(std::equal(ours.begin(), ours.end(), real.begin(), real.end())) << b.name;
  }
}

TEST(MapJdbgRealFiles, RealJdbgPassesTheFormatCheckAndOneBitFailsIt) {
  REQUIRE_REAL_FIXTURES();
  for (std::string path : {PathOf(kBuilds[0], ".jdbg"), PathOf(kBuilds[1], ".jdbg"),
                           RealFixturesDir() + "large-jdbg/dbxoodbc.jdbg"}) {
    std::vector<uint8_t> data = ReadFileBytes(path);
    EXPECT_TRUE(TBinDebugScanner(data).FormatOk()) << path;
    for (size_t at : {size_t{0}, size_t{30}, data.size() / 2, data.size() - 1}) {
      data[at] ^= 0x10;
      EXPECT_FALSE(TBinDebugScanner(data).FormatOk()) << path << " byte " << at;
      data[at] ^= 0x10;
    }
  }
}

// Where the MAP knows a unit, the real JDBG agrees on unit, procedure, line and source,
// except at the known boundaries: several publics at one offset, and no source name at or
// after the last source-file entry.
TEST(MapJdbgRealFiles, MapAndRealJdbgAgree) {
  REQUIRE_REAL_FIXTURES();
  for (const TBuild& b : kBuilds) {
    SCOPED_TRACE(b.name);
    TMapScanner map(PathOf(b, ".map"));
    std::vector<uint8_t> data = ReadFileBytes(PathOf(b, ".jdbg"));
    TBinDebugScanner jdbg(data);
    uint32_t lastSource = map.SourceFiles().back().CodeOffset;
    std::multiset<uint32_t> publicStarts;
    for (const TMapProcName& p : map.Publics()) publicStarts.insert(p.CodeOffset);
    int compared = 0;
    for (uint32_t x : OffsetsOfInterest(map)) {
      TLookup m = LookUp(map, x), j = LookUp(jdbg, x);
      if (m.Unit.empty()) continue;
      ++compared;
      EXPECT_EQ(m.Unit, j.Unit) << std::hex << x;
      EXPECT_EQ(m.UnitStart, j.UnitStart) << std::hex << x;
      EXPECT_EQ(m.Line, j.Line) << std::hex << x;
      if (x < lastSource) {
        EXPECT_EQ(m.Source, j.Source) << std::hex << x;
      }
      if (publicStarts.count(x - m.ProcDistance) <= 1) {
        // The JDBG keeps no name for a public beginning with "." (.dbxoodbc.@PackageLoad).
        if (!m.Proc.empty() && m.Proc[0] == '.') EXPECT_EQ(j.Proc, "") << std::hex << x;
        else EXPECT_EQ(m.Proc, j.Proc) << std::hex << x;
      }
    }
    EXPECT_GT(compared, 1000);
  }
}

TEST(MapJdbgRealFiles, IndexMatchesWalkOnRealJdbg) {
  REQUIRE_REAL_FIXTURES();
  for (const TBuild& b : kBuilds) {
    TMapScanner map(PathOf(b, ".map"));
    std::vector<uint8_t> data = ReadFileBytes(PathOf(b, ".jdbg"));
    TBinDebugScanner scanner(data);
    TJdbgTableWalk walk(data);
    for (uint32_t x : OffsetsOfInterest(map)) ASSERT_EQ(LookUp(scanner, x), LookUp(walk, x)) << b.name << std::hex << x;
  }
  // The large JDBG has no MAP: offsets of its own line table, every 97th, and random ones.
  std::vector<uint8_t> data = ReadFileBytes(RealFixturesDir() + "large-jdbg/dbxoodbc.jdbg");
  TBinDebugScanner scanner(data);
  TJdbgTableWalk walk(data);
  TJdbgTableReader lines(data, ReadJdbgHeader(data)->LineTableOfs, 2);
  std::vector<uint32_t> offsets;
  for (int i = 0; lines.Next(); ++i)
    if (i % 97 == 0) offsets.insert(offsets.end(), {lines.Value(0) - 1, lines.Value(0), lines.Value(0) + 1});
  std::mt19937 random(3);
  for (int i = 0; i < 300; ++i) offsets.push_back(random() % 0x300000);
  EXPECT_GT(offsets.size(), 1000u);
  for (uint32_t x : offsets) ASSERT_EQ(LookUp(scanner, x), LookUp(walk, x)) << std::hex << x;
}

TEST(MapJdbgRealFiles, ItextCodeGetsItsUnit) {
  REQUIRE_REAL_FIXTURES();
  // XE2: 0002:0000027C is the program entry point in .itext, unit ".dbxoodbc".
  TMapScanner map(PathOf(kBuilds[1], ".map"));
  uint32_t entry = 0x00441000 - 0x00401000 + 0x27C;
  EXPECT_EQ(map.UnitNameAt(entry), ".dbxoodbc");
  uint32_t distance;
  EXPECT_EQ(map.ProcNameAt(entry, distance), ".dbxoodbc..dbxoodbc");
  EXPECT_EQ(map.LineNumberAt(entry, distance), 77);
  // Delphi 7: offset 0 of System lies before its first code public; the variable TlsIndex,
  // at offset 0 of the data segment, does not name it.
  TMapScanner d7(PathOf(kBuilds[0], ".map"));
  EXPECT_EQ(d7.UnitNameAt(0), "System");
  EXPECT_EQ(d7.ProcNameAt(0, distance), "");
}

}  // namespace
