/*
 * Feeds the MAP scanner variations of two small maps and checks what it keeps, drops or counts as
 * bad. Each table case pairs a text with a check that runs on a scanner built over it. Further
 * tests cut the text at every length, overwrite random bytes, and open missing, present and empty
 * files.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "MapJdbgTestSupport.h"
#include "TestSupport.h"
#include "debuginfo/MapScanner.h"
#include "foundation/Exceptions.h"
#include "foundation/Streams.h"

namespace {

// Changes the first occurrence only. If the piece is not found, the test is marked as failed and
// the text comes back unchanged, so a case cannot pass unnoticed on an unedited map.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string Crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The pointer kSmallMap is initialised at compile time, so it is already set when this string is
// built, whichever file is initialised first.
const std::string kSmall = kSmallMap;

// A relative-style map (Delphi 7): every segment starts at 0, so code and data share offsets.
const char* const kRelativeMap = R"(
 Start         Length     Name                   Class
 0001:00000000 0000a0h .text                   CODE
 0002:00000000 00000010H .data                   DATA

Detailed map of segments

 0001:00000000 000000a0 C=CODE     S=.text    G=(none)   M=System   ACBP=A9

  Address             Publics by Name

  Address             Publics by Value

 0001:00000000       System.@HandleFinally
 0002:00000004       System.TlsIndex
 0001:0000001c       System.Fetch(Item) Helper

Line numbers for System(System.pas) segment .text

     9 0001:00000000    10 0001:00000008    11 0001:0000000C
)";

// The case owns its text, which therefore outlives the scanner built over it in the loop below.
struct TMapCase {
  const char* what;
  std::string text;
  std::function<void(const TMapScanner&)> check;
};

TEST(MapScanner, EdgeCases) {
  const TMapCase cases[] = {
      {"without line-number blocks, units and procedures still resolve",
       kSmall.substr(0, kSmall.find("Line numbers for")),
       [](const TMapScanner& m) {
         // SysUtils.Trim starts at 0x50, so 0x52 is 2 past it. With no line blocks there is
         // neither a source name nor a line, and the line distance is 0.
         EXPECT_EQ(LookUp(m, 0x52), (TLookup{"SysUtils", "SysUtils.Trim", "", 0, 0x40, 2, 0}));
         EXPECT_TRUE(m.Lines().empty());
       }},
      {"without the publics-by-name header, publics and lines are absent too",
       Replaced(kSmall, "Publics by Name", "Publics of Name"),
       [](const TMapScanner& m) {
         // Three C=CODE entries and one C=ICODE entry count; the C=DATA entry does not.
         EXPECT_EQ(m.CodeSegments().size(), 4u);
         EXPECT_TRUE(m.Publics().empty());
         EXPECT_TRUE(m.Lines().empty());
       }},
      {"a pair at the first byte of the first segment is bad; the block's source starts at its next pair",
       Replaced(kSmall, "    10 0001:00000004", "     9 0001:00000000    10 0001:00000004"),
       [](const TMapScanner& m) {
         EXPECT_EQ(m.BadLineCount(), 1);
         // The nine pairs of the unedited map remain: three for System and two in each of the
         // other three blocks.
         EXPECT_EQ(m.Lines().size(), 9u);
         EXPECT_EQ(m.SourceFiles().front().CodeOffset, 4u);
       }},
      {"lower-case hexadecimal, a trailing H and a relative first start",
       kRelativeMap,
       [](const TMapScanner& m) {
         ASSERT_EQ(m.SegmentTable().size(), 2u);
         EXPECT_EQ(m.SegmentTable()[0].SegmentLength, 0xA0u);
         EXPECT_EQ(m.CodeSegments().front().CodeEnd, 0xA0u);
         // The public at 0002:00000004 lies in the data segment and is left out, so the last one
         // kept is at 0x1C.
         EXPECT_EQ(m.Publics().back().CodeOffset, 0x1Cu);
       }},
      {"data publics never name code offsets, even at the same offset",
       kRelativeMap,
       [](const TMapScanner& m) {
         uint32_t distance;
         // TlsIndex has offset 4 in its own segment. Were it counted, it would be nearer to 0x6
         // and the distance would be 2 instead of 6.
         EXPECT_EQ(m.ProcNameAt(0x6, distance), "System.@HandleFinally");
         EXPECT_EQ(distance, 6u);
         EXPECT_EQ(m.Publics().size(), 2u);
       }},
      {"a public name is cut before its \"(\", blanks kept",
       kRelativeMap,
       [](const TMapScanner& m) {
         uint32_t distance;
         EXPECT_EQ(m.ProcNameAt(0x20, distance), "System.Fetch");
         EXPECT_EQ(m.LineNumberAt(0x0A, distance), 10);
         EXPECT_EQ(m.BadLineCount(), 1);  // the pair at offset 0
       }},
      {"a detailed entry without its unit parameter is dropped, not joined to the next line",
       Replaced(kSmall, "G=(none)   M=SysUtils", "G=(none)"),
       [](const TMapScanner& m) {
         EXPECT_EQ(m.CodeSegments().size(), 3u);
         // 0x44 was inside the dropped entry's range, 0x40 to 0x70, and must not fall to the
         // System unit before it.
         EXPECT_EQ(m.UnitNameAt(0x44), "");
         EXPECT_EQ(m.UnitNameAt(0x84), "Main");
       }},
      {"CRLF line ends read the same",
       Crlf(kSmall),
       [](const TMapScanner& m) {
         EXPECT_EQ(LookUp(m, 0x1004), (TLookup{"Main", "Main.Main", "Main.pas", 200, 0x1000, 4, 4}));
       }},
      {"text without any section header gives an empty scanner",
       "Program entry point at 0001:00000000\n",
       [](const TMapScanner& m) {
         EXPECT_TRUE(m.SegmentTable().empty());
         EXPECT_EQ(LookUp(m, 0), (TLookup{"", "", "", 0, kNoUnitStart, 0, 0}));
       }},
  };
  for (const TMapCase& c : cases) {
    SCOPED_TRACE(c.what);
    TMapScanner scanner(Bytes(c.text));
    c.check(scanner);
  }
}

// Any prefix of a MAP, and random damage, parses without reading outside the text.
TEST(MapScanner, DamagedTextNeverCrashes) {
  for (size_t length = 0; length <= kSmall.size(); ++length) {
    // Each prefix gets a vector of its own, so a read past the cut leaves the vector instead of
    // finding the rest of the map.
    std::vector<uint8_t> copy(kSmall.begin(), kSmall.begin() + static_cast<ptrdiff_t>(length));
    TMapScanner scanner(copy);
    for (uint32_t x : {0u, 0x44u, 0x1004u}) LookUp(scanner, x);
  }
  // The fixed seed repeats the same damage in each run. A round overwrites at most eight bytes, as
  // a position can be drawn twice.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> copy(kSmall.begin(), kSmall.end());
    for (int i = 0; i < 8; ++i) copy[random() % copy.size()] = static_cast<uint8_t>(random());
    TMapScanner scanner(copy);
    for (uint32_t x : {0u, 0x44u, 0x1004u}) LookUp(scanner, x);
  }
}

TEST(MapScanner, FileConvenience) {
  TTempDir dir;
  // A missing file gives an empty scanner.
  TMapScanner missing(dir.File("none.map"));
  EXPECT_FALSE(missing.FileFound());
  EXPECT_EQ(missing.UnitNameAt(0), "");
  // An existing file stays mapped while the scanner reads names from it.
  WriteFileBytes(dir.File("small.map"), Bytes(kSmall));
  TMapScanner mapped(dir.File("small.map"));
  EXPECT_EQ(mapped.UnitNameAt(0x1004), "Main");
  // An empty file cannot be mapped.
  WriteFileBytes(dir.File("empty.map"), {});
  try {
    TMapScanner empty(dir.File("empty.map"));
    ADD_FAILURE() << "an empty file was mapped";
  } catch (const EOSError& e) {
    // Calling rfind with position 0 tests for a prefix only, because the text after "Win32: "
    // comes from the system and can vary.
    EXPECT_EQ(std::string(e.what()).rfind("Failed to create FileMapping\nWin32: ", 0), 0u) << e.what();
  }
}

}  // namespace
