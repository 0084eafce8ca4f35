// TTD32InfoScanner over TD32 data written by the test builder: the validity test, the four
// lookups with their range ends, segment translation, name tidying and decoding, damage.
#include <gtest/gtest.h>

#include <tuple>

#include "debuginfo/Td32Reader.h"
#include "foundation/Exceptions.h"
#include "MapJdbgTestSupport.h"
#include "Td32Builder.h"

namespace {

// The sections of DelphiLikeImage: .text at 0x1000, .itext at 0x21000, .data at 0x22000.
TTD32SegmentMap DelphiSegments() { return TTD32SegmentMap({0x1000, 0x21000, 0x22000}); }

// Two units: A's code [100,180), B's code [180,1C0) and its .itext part [10,30) of segment 2
// (code offsets [20010,20030)), with a data segment; procedures, source files and lines.
TTd32Builder TwoUnits() {
  TTd32Builder td32;
  TTd32BuilderModule a;
  a.Name = "UnitA";
  a.Segments = {{1, 1, 0x100, 0x80}, {3, 0, 0x0, 0x40}};
  a.Files = {{"UnitA.pas", {{1, 0x100, 0x180, {{0x100, 10}, {0x110, 12}, {0x120, 15}}}}}};
  a.Procs = {{"@UnitA@TThing@Run", 1, 0x100, 0x40, 0x0205}, {"@UnitA@@Helper$qqrv", 1, 0x140, 0x40, 0x0204}};
  TTd32BuilderModule b;
  b.Name = "UnitB";
  b.Segments = {{1, 1, 0x180, 0x40}, {2, 1, 0x10, 0x20}};
  b.Files = {{"UnitB.pas", {{1, 0x180, 0x1C0, {{0x180, 20}, {0x1A0, 21}}}, {2, 0x10, 0x30, {{0x10, 31}, {0x20, 32}}}}},
             {"", {{1, 0x180, 0x1C0, {{0x180, 99}}}}}};  // name index 0: skipped
  b.Procs = {{"Plain", 1, 0x180, 0x40, 0x0205}, {"@UnitB@initialization$qqrv", 2, 0x10, 0x20, 0x0204}};
  td32.Modules = {a, b};
  return td32;
}

std::span<const uint8_t> Span(const std::vector<uint8_t>& v) { return v; }

// The scanner's index answers as the walk over the lists, at every offset of the ranges.
bool IndexMatchesWalk(const TTD32InfoScanner& scanner, std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
  TTD32ListWalk walk(scanner);
  for (auto [from, to] : ranges)
    for (uint32_t x = from; x < to; ++x)
      if (LookUp(scanner, x) != LookUp(walk, x)) {
        ADD_FAILURE() << std::hex << x << ": " << LookUp(scanner, x) << " vs " << LookUp(walk, x);
        return false;
      }
  return true;
}

}  // namespace

TEST(TD32Validity, SignatureAndTrailer) {
  std::vector<uint8_t> good = TwoUnits().Build();
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> b = good;
    std::copy(bytes.begin(), bytes.end(), b.end() - at);
    return b;
  };
  TTd32Builder fb0a = TwoUnits();
  fb0a.Signature = "FB0A";
  struct TCase {
    const char* what;
    std::vector<uint8_t> bytes;
    bool valid;
  };
  const TCase cases[] = {
      {"FB09", good, true},
      {"FB0A", fb0a.Build(), true},
      {"eight bytes", std::vector<uint8_t>(good.end() - 8, good.end()), false},
      {"trailer signature", with(8, {'F', 'B', '0', '8'}), false},
      {"distance past the start", with(4, {0xFF, 0xFF, 0, 0}), false},
      {"distance to a non-signature", with(4, {12, 0, 0, 0}), false},
      {"empty", {}, false},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(IsTD32DebugInfoValid(c.bytes), c.valid) << c.what;
    TTD32InfoScanner scanner(c.bytes, DelphiSegments());
    EXPECT_EQ(scanner.TD32Valid(), c.valid) << c.what;
    uint32_t d;
    // Invalid data answers nothing.
    if (!c.valid) {
      EXPECT_EQ(scanner.UnitNameAt(0x100) + scanner.ProcNameAt(0x100, d), "") << c.what;
    }
  }
}

TEST(TD32Names, Tidying) {
  const std::pair<const char*, const char*> cases[] = {
      {"@System@TObject@Create", "TObject.Create"},
      {"@System@@GetMem", "@GetMem"},  // as the MAP names it: System.@GetMem
      {"@System@@GetMem$qqri", "@GetMem"},
      {"@Project1@IsPrime$qqrxi", "IsPrime"},
      {"@Unit@Class@@Method", "Class.@Method"},
      {"@TObject@$bctr$qqrv", "$bctr"},
      {"@NoSecond", "@NoSecond"},
      {"main", "main"},
      {"Plain@Name", "Plain@Name"},
      {"", ""},
  };
  for (const auto& [raw, tidy] : cases) EXPECT_EQ(TidyTD32ProcName(raw), tidy) << raw;

  // With the procedure's unit: a dotted unit name is cut whole.
  const std::tuple<const char*, const char*, const char*> withUnit[] = {
      {"@System@Sysutils@LowerCase$qqrx20System@UnicodeString", "System.SysUtils", "LowerCase"},
      {"@System@Sysutils@Exception@Create$qqrv", "System.SysUtils", "Exception.Create"},
      {"@System@@GetMem$qqri", "System", "@GetMem"},
      {"@System@TObject@Create", "System", "TObject.Create"},
      {"@Other@Proc", "System.SysUtils", "Proc"},  // another unit's prefix: up to the second "@"
      {"@System@Sysutilsx@Proc", "System.SysUtils", "Sysutilsx.Proc"},
      // The 64-bit compilers' Itanium-style names.
      {"_ZN5Hello3AddEii", "hello", "Add"},
      {"_ZN6System7TObject9ClassTypeEv", "System", "TObject.ClassType"},
      {"_ZN6System8Sysutils9Exception6CreateENS_13UnicodeStringE", "System.SysUtils", "Exception.Create"},
      {"_ZN6System7TObjectC3Ev", "System", "TObject.Create"},
      {"_ZN6System7TObjectD0Ev", "System", "TObject.Destroy"},
      {"_ZN6System8Sysutils10TLanguagesv04cctrEv", "System.SysUtils", "TLanguages.Create@"},
      {"_ZN6System5TGUID12_op_EqualityERKS0_S2_", "System", "TGUID.&op_Equality"},
      {"_ZN6System11_Write0CharERNS_8TTextRecEc", "System", "@Write0Char"},
      {"_ZN6System8Sysutils11_IntToStr32Eib", "System.SysUtils", "_IntToStr32"},
      {"_ZN6System10user32@dllEv", "System", "user32.dll"},
      {"_ZN5Hello14initializationEv", "hello", "hello"},  // a program's main block
      {"_ZN6System8Generics11Collections5TListIiE3AddEi", "System.Generics.Collections", "TList.Add"},
      {"_ZN5Other4ProcEv", "hello", "Other.Proc"},  // another unit's name stays
      {"_ZN5Hello", "hello", "_ZN5Hello"},          // cut short: left as it is
      {"_ZN99HelloE", "hello", "_ZN99HelloE"},
  };
  for (const auto& [raw, unit, tidy] : withUnit) EXPECT_EQ(TidyTD32ProcName(raw, unit), tidy) << raw;
}

TEST(TD32Names, Utf8AndAnsi) {
  TTd32Builder td32;
  // "Über" in UTF-8; "Äbc" in the ANSI code page (C++Builder 6).
  td32.Modules.push_back({"\xC3\x9C" "ber", {{1, 1, 0, 0x10}}, {}, {}, {}});
  td32.Modules.push_back({"\xC4" "bc", {{1, 1, 0x10, 0x10}}, {}, {}, {}});
  std::vector<uint8_t> data = td32.Build();
  TTD32InfoScanner scanner(data);
  EXPECT_EQ(scanner.UnitNameAt(0x0), "\xC3\x9C" "ber");
  EXPECT_EQ(scanner.UnitNameAt(0x10), "\xC3\x84" "bc");
  EXPECT_EQ(scanner.Names(0), "");
  EXPECT_EQ(scanner.Names(1000), "");
}

TEST(TD32Lookups, TableOfOffsets) {
  std::vector<uint8_t> data = TwoUnits().Build();
  TTD32InfoScanner scanner(data, DelphiSegments());
  ASSERT_TRUE(scanner.TD32Valid());
  const TLookup kNothing{"", "", "", 0, kNoUnitStart, 0, 0};
  const std::pair<uint32_t, TLookup> rows[] = {
      {0x100, {"UnitA", "TThing.Run", "UnitA.pas", 10, 0x100, 0, 0}},
      // Between the first two line records: the first; between the last two: the one before.
      {0x105, {"UnitA", "TThing.Run", "UnitA.pas", 10, 0x100, 5, 5}},
      {0x118, {"UnitA", "TThing.Run", "UnitA.pas", 12, 0x100, 0x18, 8}},
      {0x120, {"UnitA", "TThing.Run", "UnitA.pas", 15, 0x100, 0x20, 0}},
      // After the last line record, still inside the file's range: no line.
      {0x125, {"UnitA", "TThing.Run", "UnitA.pas", 0, 0x100, 0x25, 0}},
      {0x140, {"UnitA", "@Helper", "UnitA.pas", 0, 0x100, 0, 0}},
      // A unit's first byte is its own; the file range and procedure ends are excluded.
      {0x180, {"UnitB", "Plain", "UnitB.pas", 20, 0x180, 0, 0}},
      {0x1BF, {"UnitB", "Plain", "UnitB.pas", 21, 0x180, 0x3F, 0x1F}},
      {0x1C0, kNothing},
      // .itext: segment 2 placed through its section.
      {0x20010, {"UnitB", "initialization", "UnitB.pas", 31, 0x20010, 0, 0}},
      {0x20018, {"UnitB", "initialization", "UnitB.pas", 31, 0x20010, 8, 8}},
      {0x2002F, {"UnitB", "initialization", "UnitB.pas", 0, 0x20010, 0x1F, 0}},
      {0x20030, kNothing},
      // The raw segment-2 offsets are not code offsets of segment 1.
      {0x10, kNothing},
      {0x1FFFFFFF, kNothing},
  };
  for (const auto& [x, expected] : rows) EXPECT_EQ(LookUp(scanner, x), expected) << std::hex << x;
  EXPECT_TRUE(IndexMatchesWalk(scanner, {{0, 0x200}, {0x20000, 0x20040}, {0xFFFFFFF0, 0xFFFFFFFF}}));
}

TEST(TD32Lookups, IndexMatchesWalkWhereRangesOverlap) {
  // Overlapping segments, procedures and files, unordered and repeated line records, and a
  // segment reaching the end of the offset space: the first in list order answers.
  TTd32Builder td32;
  TTd32BuilderModule a{"A", {{1, 1, 0x20, 0x40}, {1, 1, 0xFFFFFFF0, 0x10}}, {}, {}, {}};
  a.Files = {{"a.pas", {{1, 0x10, 0x50, {{0x30, 3}, {0x20, 2}, {0x40, 4}, {0x40, 5}, {0x28, 1}, {0xFFFFFFFF, 9}, {0x48, 6}}}}}};
  a.Procs = {{"@A@Outer", 1, 0x10, 0x60}, {"@A@Inner", 1, 0x20, 0x10}, {"@A@Last", 1, 0xFFFFFFF8, 0x8}};
  TTd32BuilderModule b{"B", {{1, 1, 0x00, 0x80}}, {}, {}, {}};
  b.Files = {{"b.pas", {{1, 0x00, 0x80, {{0x00, 7}, {0x60, 8}}}, {1, 0x40, 0x48, {}}}}};
  b.Procs = {{"@B@Wide", 1, 0x00, 0x80}};
  td32.Modules = {a, b};
  std::vector<uint8_t> data = td32.Build();
  TTD32InfoScanner scanner(data, DelphiSegments());
  EXPECT_EQ(scanner.UnitNameAt(0x30), "A");
  EXPECT_EQ(scanner.UnitNameAt(0x10), "B");
  EXPECT_TRUE(IndexMatchesWalk(scanner, {{0, 0x100}, {0xFFFFFFE0, 0xFFFFFFFF}}));
  uint32_t d;
  EXPECT_EQ(scanner.LineNumberAt(0xFFFFFFFF, d), TTD32ListWalk(scanner).LineNumberAt(0xFFFFFFFF, d));
  EXPECT_EQ(scanner.UnitNameAt(0xFFFFFFFF), "A");
}

TEST(TD32Lookups, CodeRangesCoverEveryPlacedCodeSegment) {
  TTd32Builder td32 = TwoUnits();
  td32.Modules[0].Segments.push_back({9, 1, 0x0, 0x10});  // no section 9: left out
  std::vector<uint8_t> data = td32.Build();
  TTD32InfoScanner scanner(data, DelphiSegments());
  std::vector<uint32_t> starts{7}, ends{8};  // appended to what the caller holds
  scanner.GetCodeRanges(starts, ends);
  EXPECT_EQ(starts, (std::vector<uint32_t>{7, 0x100, 0x180, 0x20010}));
  EXPECT_EQ(ends, (std::vector<uint32_t>{8, 0x180, 0x1C0, 0x20030}));
}

TEST(TD32Lookups, WithoutSectionsOnlySegmentOneIsPlaced) {
  std::vector<uint8_t> data = TwoUnits().Build();
  TTD32InfoScanner scanner(data);
  uint32_t d;
  EXPECT_EQ(scanner.UnitNameAt(0x180), "UnitB");
  EXPECT_EQ(scanner.ProcNameAt(0x10, d), "");
  EXPECT_EQ(scanner.UnitNameAt(0x20010), "");
}

TEST(TD32Parser, ChainedDirectoriesAndSplitNames) {
  TTd32Builder td32 = TwoUnits();
  td32.SplitDirectoryAfter = 3;
  td32.SecondNamesFrom = 4;
  std::vector<uint8_t> data = td32.Build();
  TTD32InfoScanner scanner(data, DelphiSegments());
  uint32_t d;
  EXPECT_EQ(scanner.Modules().size(), 2u);
  EXPECT_EQ(scanner.SourceModules().size(), 2u);  // the nameless file is skipped
  EXPECT_EQ(scanner.Procedures().size(), 4u);
  EXPECT_EQ(scanner.ProcNameAt(0x20010, d), "initialization");
  EXPECT_EQ(scanner.SourceNameAt(0x20010), "UnitB.pas");
}

TEST(TD32Parser, SymbolKindsAreKept) {
  TTd32Builder td32;
  auto record = [](uint16_t kind, size_t size) {
    std::vector<uint8_t> r(size, 0);
    r[0] = uint8_t(size - 2), r[2] = uint8_t(kind), r[3] = uint8_t(kind >> 8);
    return r;
  };
  std::vector<uint8_t> gdata = record(0x0202, 20);
  gdata[4] = 0x44, gdata[16] = 1;  // offset 0x44, name index 1
  td32.Modules.push_back({"M", {}, {}, {}, {gdata, record(0x0003, 20), record(0x0004, 14), record(0x0009, 12),
                                         record(0x0208, 28), record(0x0209, 16), record(0x020B, 20),
                                         record(0x0201, 20), record(0x0203, 20), record(0x0999, 8)}});
  std::vector<uint8_t> data = td32.Build();
  TTD32InfoScanner scanner(data);
  ASSERT_EQ(scanner.Symbols().size(), 9u);  // the unknown kind is skipped
  const auto* g = dynamic_cast<const TGDataSymbolInfo*>(scanner.Symbols()[0].get());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Offset, 0x44u);
  EXPECT_EQ(scanner.Names(g->NameIndex), "M");
  EXPECT_TRUE(scanner.Procedures().empty());
}

TEST(TD32Parser, DamagedDataStaysInside) {
  std::vector<uint8_t> good = TwoUnits().Build();
  // Every byte but the trailer set to 0xFF in turn, then to 0x00: offsets, counts, lengths
  // and name indexes out of range. Nothing may be read outside (the sanitizers watch).
  for (size_t i = 0; i + 8 < good.size(); ++i)
    for (uint8_t value : {uint8_t(0xFF), uint8_t(0x00)}) {
      std::vector<uint8_t> bytes = good;
      bytes[i] = value;
      try {
        TTD32InfoScanner scanner(bytes, DelphiSegments());
        uint32_t d;
        for (uint32_t x : {0x100u, 0x1A0u, 0x20018u}) {
          scanner.UnitNameAt(x), scanner.ProcNameAt(x, d), scanner.SourceNameAt(x);
          scanner.LineNumberAt(x, d);
        }
        std::vector<uint32_t> starts, ends;
        scanner.GetCodeRanges(starts, ends);
        if (!IndexMatchesWalk(scanner, {{0xF0, 0x1D0}, {0x20000, 0x20040}})) return;
      } catch (const EAssertionFailed&) {
        // A directory entry size other than 12.
      }
    }
}

TEST(TD32Parser, AliasedRecordsCannotMultiply) {
  // 20000 file entries sharing one entry of 1000 blocks sharing one block of 2000 lines would
  // make 4e10 line items; the lists stay within the data's size.
  const uint32_t files = 20000, blocks = 1000, pairs = 2000;
  std::vector<uint8_t> sub;
  auto put16 = [&](uint32_t v) { sub.push_back(uint8_t(v)), sub.push_back(uint8_t(v >> 8)); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  const uint32_t entry = 4 + 4 * files, block = entry + 6 + 12 * blocks;
  put16(files), put16(0);
  for (uint32_t i = 0; i < files; ++i) put32(entry);
  put16(blocks), put32(1);
  for (uint32_t i = 0; i < blocks; ++i) put32(block);
  for (uint32_t i = 0; i < blocks; ++i) put32(0), put32(0x10000);
  put16(1), put16(pairs);
  for (uint32_t i = 0; i < pairs; ++i) put32(i * 4);
  for (uint32_t i = 0; i < pairs; ++i) put16(i + 1);
  std::vector<uint8_t> data{'F', 'B', '0', '9', 0, 0, 0, 0};
  data.insert(data.end(), sub.begin(), sub.end());
  const uint32_t names = uint32_t(data.size());
  data.insert(data.end(), {1, 0, 0, 0, 5, 'a', '.', 'p', 'a', 's', 0, 0});
  const uint32_t dir = uint32_t(data.size());
  sub.clear();
  put16(16), put16(12), put32(2), put32(0), put32(0);
  put16(0x130), put16(0), put32(names), put32(12);
  put16(0x127), put16(1), put32(8), put32(uint32_t(names - 8));
  put32(0);  // padding before the trailer
  data.insert(data.end(), sub.begin(), sub.end());
  data[4] = uint8_t(dir), data[5] = uint8_t(dir >> 8), data[6] = uint8_t(dir >> 16);
  uint32_t total = uint32_t(data.size() + 8);
  data.insert(data.end(), {'F', 'B', '0', '9', uint8_t(total), uint8_t(total >> 8), uint8_t(total >> 16), 0});

  TTD32InfoScanner scanner(data);
  ASSERT_TRUE(scanner.TD32Valid());
  size_t items = 0;
  for (const TSourceModuleInfo& file : scanner.SourceModules()) items += file.Lines.size() + file.Ranges.size() + 1;
  EXPECT_GT(items, 0u);
  EXPECT_LE(items, data.size());
  uint32_t d;
  EXPECT_EQ(scanner.SourceNameAt(0x20), "a.pas");
  EXPECT_EQ(scanner.LineNumberAt(0x20, d), 9);
}

TEST(TD32Parser, DirectoryEntrySizeMustBeTwelve) {
  std::vector<uint8_t> data = TwoUnits().Build();
  uint32_t dir = data[4] | data[5] << 8 | data[6] << 16 | data[7] << 24;
  data[dir + 2] = 16;
  EXPECT_THROW(TTD32InfoScanner scanner(Span(data)), EAssertionFailed);
}
