#include <gtest/gtest.h>

#include <random>
#include <set>

#include "debuginfo/JdbgScanner.h"
#include "debuginfo/MapScanner.h"
#include "MapJdbgTestSupport.h"

namespace {

// Builds JDBG data from explicit tables, deltas and all, for shapes the generator never makes.
struct TTables {
  std::vector<std::vector<uint32_t>> units, sources, symbols, lines;  // running values per entry
  std::vector<std::string> names;                                     // ids 1, 2, ... in order
};

std::vector<uint8_t> Build(const TTables& t) {
  std::vector<uint8_t> out(kJdbgHeaderSize, 0);
  std::vector<uint8_t> nameTable;
  std::vector<uint32_t> ids;
  for (const std::string& name : t.names) {
    ids.push_back(static_cast<uint32_t>(nameTable.size() + 1));
    AppendJdbgName(nameTable, name);
  }
  auto id = [&](uint32_t n) { return n == 0 ? 0 : ids.at(n - 1); };
  TJdbgHeader header;
  auto table = [&](const std::vector<std::vector<uint32_t>>& entries, uint32_t& ofs, bool namesFrom1) {
    ofs = static_cast<uint32_t>(out.size());
    std::vector<uint32_t> running(3, 0);
    for (const auto& entry : entries)
      for (size_t c = 0; c < entry.size(); ++c) {
        uint32_t value = c > 0 && namesFrom1 ? id(entry[c]) : entry[c];
        AppendJdbgNumber(out, value - running[c]);
        running[c] = value;
      }
    AppendJdbgNumber(out, kJdbgEndMarker);
  };
  table(t.units, header.UnitTableOfs, true);
  table(t.sources, header.SourceTableOfs, true);
  table(t.symbols, header.SymbolTableOfs, true);
  table(t.lines, header.LineTableOfs, false);
  header.NameTableOfs = static_cast<uint32_t>(out.size());
  out.insert(out.end(), nameTable.begin(), nameTable.end());
  out.resize((out.size() + 3) / 4 * 4);
  WriteJdbgHeader(out, header);
  SetJdbgChecksum(out);
  return out;
}

void ExpectIndexMatchesWalk(std::span<const uint8_t> data, const std::vector<uint32_t>& offsets) {
  TBinDebugScanner scanner(data);
  TJdbgTableWalk walk(data);
  for (uint32_t x : offsets) ASSERT_EQ(LookUp(scanner, x), LookUp(walk, x)) << "at " << std::hex << x;
}

// Every table start, its neighbours, and the extremes.
std::vector<uint32_t> OffsetsOfInterest(const TTables& t) {
  std::set<uint32_t> offsets{0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
  for (const auto* table : {&t.units, &t.sources, &t.symbols, &t.lines})
    for (const auto& entry : *table)
      for (int d : {-1, 0, 1}) offsets.insert(entry[0] + static_cast<uint32_t>(d));
  return {offsets.begin(), offsets.end()};
}

const TTables kTables{
    {{0x10, 1}, {0x40, 2}, {0x40, 3}, {0x80, 2}},                  // A, B, C (empty: same start), B again
    {{0x10, 4}, {0x44, 5}, {0x90, 4}},                             // a.pas, b.pas, a.pas
    {{0x10, 1, 6}, {0x20, 1, 0}, {0x48, 2, 7}, {0x48, 2, 8}, {0x50, 0, 0}},  // A.P, A, B.Q, B.R, nameless
    {{0x12, 10}, {0x20, 11}, {0x48, 20}, {0x94, 30}},
    {"A", "B", "C", "a.pas", "b.pas", "P", "Q", "R"},
};

TEST(JdbgScanner, BoundaryRules) {
  std::vector<uint8_t> data = Build(kTables);
  TBinDebugScanner scanner(data);
  ASSERT_TRUE(scanner.FormatOk());
  struct Row {
    uint32_t x;
    TLookup expected;
  };
  const Row rows[] = {
      // Before the first unit.
      {0x0F, {"", "", "", 0, 0xFFFFFFFF, 0, 0}},
      {0x11, {"A", "A.P", "a.pas", 0, 0x10, 1, 0}},
      {0x22, {"A", "A", "a.pas", 11, 0x10, 2, 2}},
      // Two units at 0x40: the later one holds the offset; before its first public and line.
      {0x42, {"C", "", "", 0, 0x40, 0, 0}},
      // Two symbols at 0x48: the later one answers.
      {0x4C, {"C", "B.R", "b.pas", 20, 0x40, 4, 4}},
      // A symbol whose first id is 0 has no name.
      {0x54, {"C", "", "b.pas", 20, 0x40, 0, 0xC}},
      // The last unit has no end; at or after the last source-file entry there is no source.
      {0x95, {"B", "", "", 30, 0x80, 0, 1}},
      {0x5000, {"B", "", "", 30, 0x80, 0, 0x4F6C}},
  };
  for (const Row& row : rows) EXPECT_EQ(LookUp(scanner, row.x), row.expected) << std::hex << row.x;
}

// At the end of the symbols or lines table, an entry of an earlier unit does not answer
// either: the unit check applies whether or not a later entry stopped the walk.
TEST(JdbgScanner, LastEntryOfAnEarlierUnitDoesNotAnswer) {
  TTables t = kTables;
  t.units.push_back({0x200, 3});
  std::vector<uint8_t> data = Build(t);
  for (const auto& reader : {LookUp(TBinDebugScanner(data), 0x210), LookUp(TJdbgTableWalk(data), 0x210)})
    EXPECT_EQ(reader, (TLookup{"C", "", "", 0, 0x200, 0, 0}));
}

TEST(JdbgScanner, IndexMatchesWalk) {
  std::vector<uint8_t> data = Build(kTables);
  ExpectIndexMatchesWalk(data, OffsetsOfInterest(kTables));
  // Tables out of order (foreign or damaged data) still give the walk's answers.
  TTables shuffled = kTables;
  std::swap(shuffled.units[0], shuffled.units[3]);
  std::swap(shuffled.symbols[1], shuffled.symbols[4]);
  std::swap(shuffled.lines[0], shuffled.lines[2]);
  std::swap(shuffled.sources[0], shuffled.sources[2]);
  ExpectIndexMatchesWalk(Build(shuffled), OffsetsOfInterest(shuffled));
}

// Truncated data, bad table offsets and random damage: both stop at the end of the data
// and still agree.
TEST(JdbgScanner, DamagedDataStaysInBounds) {
  std::vector<uint8_t> data = Build(kTables);
  std::vector<uint32_t> offsets = OffsetsOfInterest(kTables);
  for (size_t length = 0; length <= data.size(); ++length)
    ExpectIndexMatchesWalk(std::span(data).first(length), offsets);
  std::mt19937 random(11);
  for (int round = 0; round < 500; ++round) {
    std::vector<uint8_t> copy = data;
    for (int i = 0; i < 4; ++i) copy[random() % copy.size()] = static_cast<uint8_t>(random());
    ExpectIndexMatchesWalk(copy, offsets);
  }
  // Table offsets beyond the data and a name id past its end.
  std::vector<uint8_t> wild = data;
  for (size_t at = 5; at < 29; ++at) wild[at] = 0xFF;
  ExpectIndexMatchesWalk(wild, offsets);
  EXPECT_EQ(TBinDebugScanner(wild).UnitNameAt(0x20), "");
}

}  // namespace
