// The contract of TDebugInfoReader: one table of offsets run through the interface against
// every reader. The MAP scanner reads a small MAP; the JDBG scanner and table walk read the
// JDBG generated from it; the TD32 scanner and list walk read the same facts written as TD32.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "MapJdbgTestSupport.h"
#include "SmallTd32.h"
#include "Td32Builder.h"
#include "debuginfo/DebugInfoReader.h"
#include "debuginfo/JdbgScanner.h"
#include "debuginfo/MapScanner.h"
#include "debuginfo/Td32Reader.h"

namespace {

// One unit whose code starts at 0x10: the offsets below it lie before the first unit, which
// kSmallMap (System at 0) cannot show.
const char* const kLateMap = R"(
 Start         Length     Name                   Class
 0001:00401000 00000040H .text                   CODE


Detailed map of segments

 0001:00000010 00000030 C=CODE     S=.text    G=(none)   M=Late     ACBP=A9


  Address             Publics by Name

 0001:00000010       Late.Start


  Address             Publics by Value

 0001:00000010       Late.Start


Line numbers for Late(Late.pas) segment .text

     5 0001:00000010


Program entry point at 0001:00000010
)";

std::vector<uint8_t> LateTd32() {
  TTd32Builder td32;
  TTd32BuilderModule late{"Late", {{1, 1, 0x10, 0x30}}, {}, {}, {}};
  late.Files = {{"Late.pas", {{1, 0x10, 0x40, {{0x10, 5}}}}}};
  late.Procs = {{"@Late@Start", 1, 0x10, 0x30}};
  td32.Modules = {late};
  return td32.Build();
}

enum class TFixture { Small, Late };
enum class TFamily { Map, Jdbg, Td32 };

// One fixture in the three formats, built once and kept for the whole run.
struct TFacts {
  std::string_view map;
  std::string jdbg;
  std::vector<uint8_t> td32;
};

const TFacts& Facts(TFixture fixture) {
  static const TFacts small{kSmallMap, JdbgOf(kSmallMap), SmallTd32()};
  static const TFacts late{kLateMap, JdbgOf(kLateMap, "Late"), LateTd32()};
  return fixture == TFixture::Small ? small : late;
}

// Both fixtures place .text, .itext and .data at 0x1000, 0x2000 and 0x3000.
TTD32SegmentMap Sections() { return TTD32SegmentMap({0x1000, 0x2000, 0x3000}); }

// A reader with whatever it reads from; the owner is released after the reader.
struct TReaderUnderTest {
  std::shared_ptr<void> owner;
  std::unique_ptr<TDebugInfoReader> reader;
};

struct TReaderKind {
  const char* name;
  TFamily family;
  TReaderUnderTest (*make)(const TFacts& facts);
};

void PrintTo(const TReaderKind& kind, std::ostream* out) { *out << kind.name; }

const TReaderKind kReaders[] = {
    {"Map", TFamily::Map,
     [](const TFacts& f) { return TReaderUnderTest{nullptr, std::make_unique<TMapScanner>(Bytes(f.map))}; }},
    {"JdbgScanner", TFamily::Jdbg,
     [](const TFacts& f) { return TReaderUnderTest{nullptr, std::make_unique<TBinDebugScanner>(Bytes(f.jdbg))}; }},
    {"JdbgTableWalk", TFamily::Jdbg,
     [](const TFacts& f) { return TReaderUnderTest{nullptr, std::make_unique<TJdbgTableWalk>(Bytes(f.jdbg))}; }},
    {"Td32Scanner", TFamily::Td32,
     [](const TFacts& f) { return TReaderUnderTest{nullptr, std::make_unique<TTD32InfoScanner>(f.td32, Sections())}; }},
    {"Td32ListWalk", TFamily::Td32,
     [](const TFacts& f) {
       auto parser = std::make_shared<TTD32InfoScanner>(f.td32, Sections());
       return TReaderUnderTest{parser, std::make_unique<TTD32ListWalk>(*parser)};
     }},
};

const TLookup kNothing{"", "", "", 0, kNoUnitStart, 0, 0};

struct TRow {
  TFixture fixture;
  uint32_t x;
  TLookup map;
  std::optional<TLookup> jdbg = std::nullopt;  // when JDBG answers otherwise than the MAP
  // When TD32 answers otherwise than the MAP with the "Unit." prefix taken off procedures.
  std::optional<TLookup> td32 = std::nullopt;
};

// JDBG records no unit ends: an offset in a gap or past the last unit belongs to the unit
// below, and it gives no source name at or after its last source-file entry. TD32 gives no
// line after a file's last line record, where the others take the nearest line below.
const TRow kRows[] = {
    // kSmallMap: System [0,40), SysUtils [40,70), a gap, Main [80,100), Main's .itext
    // [1000,1010), a data public at 2000.
    {TFixture::Small, 0x00, {"System", "System.TObject.Create", "", 0, 0x00, 0, 0}},
    {TFixture::Small, 0x05, {"System", "System.TObject.Create", "System.pas", 10, 0x00, 5, 1}},
    {TFixture::Small, 0x12, {"System", "System.@GetMem", "System.pas", 11, 0x00, 2, 2}},
    // A unit's last byte, then the next unit's first: System's entries no longer count.
    {TFixture::Small, 0x3F, {"System", "System.@GetMem", "System.pas", 12, 0x00, 0x2F, 0x1F}, {},
     TLookup{"System", "@GetMem", "System.pas", 0, 0x00, 0x2F, 0}},
    {TFixture::Small, 0x40, {"SysUtils", "", "", 0, 0x40, 0, 0}},
    {TFixture::Small, 0x52, {"SysUtils", "SysUtils.Trim", "SysUtils.pas", 51, 0x40, 2, 2}, {},
     TLookup{"SysUtils", "Trim", "SysUtils.pas", 0, 0x40, 2, 0}},
    // The gap after SysUtils, its first and last byte.
    {TFixture::Small, 0x70, kNothing, TLookup{"SysUtils", "SysUtils.Trim", "SysUtils.pas", 51, 0x40, 0x20, 0x20}},
    {TFixture::Small, 0x7F, kNothing, TLookup{"SysUtils", "SysUtils.Trim", "SysUtils.pas", 51, 0x40, 0x2F, 0x2F}},
    {TFixture::Small, 0x80, {"Main", "", "", 0, 0x80, 0, 0}},
    // Main.pas's .text lines are followed by its .itext lines, so TD32 has a line above 0xFF.
    {TFixture::Small, 0xA4, {"Main", "Main.Run", "Main.pas", 101, 0x80, 0x14, 4}},
    {TFixture::Small, 0xFF, {"Main", "Main.Run", "Main.pas", 101, 0x80, 0x6F, 0x5F}},
    {TFixture::Small, 0x100, kNothing, TLookup{"Main", "Main.Run", "Main.pas", 101, 0x80, 0x70, 0x60}},
    // .itext (ICODE) is code too.
    {TFixture::Small, 0x1004, {"Main", "Main.Main", "Main.pas", 200, 0x1000, 4, 4},
     TLookup{"Main", "Main.Main", "", 200, 0x1000, 4, 4}},
    {TFixture::Small, 0x100F, {"Main", "Main.Main", "Main.pas", 201, 0x1000, 0xF, 7},
     TLookup{"Main", "Main.Main", "", 201, 0x1000, 0xF, 7}, TLookup{"Main", "Main", "Main.pas", 0, 0x1000, 0xF, 0}},
    // Past every unit: the first byte, the data public, the highest offset.
    {TFixture::Small, 0x1010, kNothing, TLookup{"Main", "Main.Main", "", 201, 0x1000, 0x10, 8}},
    {TFixture::Small, 0x2000, kNothing, TLookup{"Main", "Main.Main", "", 201, 0x1000, 0x1000, 0xFF8}},
    {TFixture::Small, 0xFFFFFFFF, kNothing,
     TLookup{"Main", "Main.Main", "", 201, 0x1000, 0xFFFFEFFF, 0xFFFFEFF7}},

    // kLateMap: before the first unit nothing answers, JDBG included.
    {TFixture::Late, 0x00, kNothing},
    {TFixture::Late, 0x0F, kNothing},
    {TFixture::Late, 0x10, {"Late", "Late.Start", "Late.pas", 5, 0x10, 0, 0}, TLookup{"Late", "Late.Start", "", 5, 0x10, 0, 0}},
    {TFixture::Late, 0x14, {"Late", "Late.Start", "Late.pas", 5, 0x10, 4, 4}, TLookup{"Late", "Late.Start", "", 5, 0x10, 4, 4},
     TLookup{"Late", "Start", "Late.pas", 0, 0x10, 4, 0}},
};

TLookup WithoutUnitPrefix(TLookup lookup) {
  if (lookup.Proc.starts_with(lookup.Unit + ".")) lookup.Proc.erase(0, lookup.Unit.size() + 1);
  return lookup;
}

TLookup Expected(const TRow& row, TFamily family) {
  switch (family) {
    case TFamily::Map: return row.map;
    case TFamily::Jdbg: return row.jdbg.value_or(row.map);
    case TFamily::Td32: return row.td32.value_or(WithoutUnitPrefix(row.map));
  }
  return row.map;
}

struct TRangesRow {
  TFixture fixture;
  std::vector<uint32_t> starts, ends;          // MAP and TD32: the units' code segments
  std::vector<uint32_t> jdbgStarts, jdbgEnds;  // JDBG: from 0 to each unit start in turn
};

const TRangesRow kRanges[] = {
    {TFixture::Small, {0x00, 0x40, 0x80, 0x1000}, {0x40, 0x70, 0x100, 0x1010}, {0x00, 0x40, 0x80}, {0x40, 0x80, 0x1000}},
    {TFixture::Late, {0x10}, {0x40}, {0x00}, {0x10}},
};

class ReaderContract : public testing::TestWithParam<TReaderKind> {};

TEST_P(ReaderContract, AnswersTheTable) {
  const TReaderKind& kind = GetParam();
  for (TFixture fixture : {TFixture::Small, TFixture::Late}) {
    TReaderUnderTest underTest = kind.make(Facts(fixture));
    const TDebugInfoReader& reader = *underTest.reader;
    for (const TRow& row : kRows) {
      if (row.fixture != fixture) continue;
      EXPECT_EQ(LookUp(reader, row.x), Expected(row, kind.family)) << std::hex << "at " << row.x;
    }
  }
}

// The ranges are appended: what the arrays held stays in front.
TEST_P(ReaderContract, AppendsCodeRanges) {
  const TReaderKind& kind = GetParam();
  for (const TRangesRow& row : kRanges) {
    TReaderUnderTest underTest = kind.make(Facts(row.fixture));
    std::vector<uint32_t> starts{7}, ends{8};
    underTest.reader->GetCodeRanges(starts, ends);
    std::vector<uint32_t> expectedStarts{7}, expectedEnds{8};
    bool jdbg = kind.family == TFamily::Jdbg;
    for (uint32_t s : jdbg ? row.jdbgStarts : row.starts) expectedStarts.push_back(s);
    for (uint32_t e : jdbg ? row.jdbgEnds : row.ends) expectedEnds.push_back(e);
    EXPECT_EQ(starts, expectedStarts) << "fixture " << static_cast<int>(row.fixture);
    EXPECT_EQ(ends, expectedEnds) << "fixture " << static_cast<int>(row.fixture);
  }
}

INSTANTIATE_TEST_SUITE_P(AllReaders, ReaderContract, testing::ValuesIn(kReaders),
                         [](const testing::TestParamInfo<TReaderKind>& info) { return std::string(info.param.name); });

}  // namespace
