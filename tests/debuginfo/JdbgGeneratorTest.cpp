#include <gtest/gtest.h>

#include "debuginfo/JdbgGenerator.h"
#include "debuginfo/JdbgScanner.h"
#include "debuginfo/MapScanner.h"
#include "foundation/FileSystem.h"
#include "foundation/Streams.h"
#include "MapJdbgTestSupport.h"
#include "TestSupport.h"

namespace {

std::vector<uint32_t> Column(std::string_view data, uint32_t TJdbgHeader::*table, int columns, int column) {
  TJdbgHeader header = *ReadJdbgHeader(Bytes(data));
  TJdbgTableReader reader(Bytes(data), header.*table, columns);
  std::vector<uint32_t> values;
  while (reader.Next()) values.push_back(reader.Value(column));
  return values;
}

TEST(JdbgGenerator, MapWithoutSectionsGivesValidData) {
  // Header, four tables holding only their end marker, the module name, then padding.
  std::string data = JdbgOf("nothing here\n", "Mod");
  const uint8_t endMarker[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x07};
  TJdbgHeader header = *ReadJdbgHeader(Bytes(data));
  EXPECT_EQ(header.UnitTableOfs, 34u);
  EXPECT_EQ(header.SourceTableOfs, 39u);
  EXPECT_EQ(header.SymbolTableOfs, 44u);
  EXPECT_EQ(header.LineTableOfs, 49u);
  EXPECT_EQ(header.NameTableOfs, 54u);
  EXPECT_EQ(header.ModuleNameId, 1u);
  for (uint32_t ofs : {34u, 39u, 44u, 49u}) EXPECT_EQ(data.compare(ofs, 5, reinterpret_cast<const char*>(endMarker), 5), 0);
  EXPECT_EQ(data.size() % 4, 0u);
  EXPECT_TRUE(JdbgFormatOk(Bytes(data)));
  EXPECT_EQ(TBinDebugScanner(Bytes(data)).ModuleName(), "Mod");
}

TEST(JdbgGenerator, NamesAndSymbols) {
  std::string map = kSmallMap;
  // Names differing only in letter case are stored once, the first spelling serving both;
  // a public beginning with "." keeps no name; a name without a dot has no second part.
  map.replace(map.find("SysUtils.Trim"), 13, "sysutils.Trim");
  map.replace(map.find("Main.Run"), 8, ".Main.Run");
  map.replace(map.find("System.@GetMem"), 14, "GetMemNoDot   ");
  std::string data = JdbgOf(map);
  TBinDebugScanner scanner(Bytes(data));
  uint32_t distance;
  EXPECT_EQ(scanner.ProcNameAt(0x52, distance), "SysUtils.Trim");
  EXPECT_EQ(scanner.ProcNameAt(0xA4, distance), "");
  EXPECT_EQ(scanner.ProcNameAt(0x12, distance), "GetMemNoDot   ");
  EXPECT_EQ(Column(data, &TJdbgHeader::SymbolTableOfs, 3, 2)[1], 0u);
  // Module "Small", then units System, SysUtils, Main: "Main" twice gives one id.
  std::vector<uint32_t> unitNames = Column(data, &TJdbgHeader::UnitTableOfs, 2, 1);
  ASSERT_EQ(unitNames.size(), 4u);
  EXPECT_EQ(unitNames[2], unitNames[3]);
}

TEST(JdbgGenerator, OnlyCodeSegmentsAreStored) {
  // Publics and lines of a data segment are not written; ICODE ones are.
  std::string map = kSmallMap;
  map.replace(map.find("200 0002:00000000"), 17, "200 0003:00000004");
  std::string data = JdbgOf(map);
  EXPECT_EQ(Column(data, &TJdbgHeader::SymbolTableOfs, 3, 0),
            (std::vector<uint32_t>{0x00, 0x10, 0x50, 0x90, 0x1000}));
  EXPECT_EQ(Column(data, &TJdbgHeader::LineTableOfs, 2, 0),
            (std::vector<uint32_t>{0x04, 0x10, 0x20, 0x48, 0x50, 0x90, 0xA0, 0x1008}));
  EXPECT_EQ(Column(data, &TJdbgHeader::UnitTableOfs, 2, 0), (std::vector<uint32_t>{0x00, 0x40, 0x80, 0x1000}));
}

TEST(JdbgGenerator, CompileMapToJdbgFile) {
  TTempDir dir;
  EXPECT_FALSE(CompileMapToJdbgFile(dir.File("missing.map")));
  EXPECT_FALSE(FileExists(dir.File("missing.jdbg")));

  WriteFileBytes(dir.File("Small.map"), Bytes(kSmallMap));
  WriteFileBytes(dir.File("Small.jdbg"), Bytes("old"));
  ASSERT_TRUE(CompileMapToJdbgFile(dir.File("Small.map")));
  std::vector<uint8_t> written = ReadFileBytes(dir.File("Small.jdbg"));
  std::string expected = JdbgOf(kSmallMap, "Small");
  EXPECT_EQ(std::string(written.begin(), written.end()), expected);
}

}  // namespace
