// MAP files of 64-bit targets, whose segment table writes starts with 16 digits: they must
// resolve exactly like the same map written with 8.
#include <gtest/gtest.h>

#include <cstdio>

#include "MapJdbgTestSupport.h"
#include "TestSupport.h"
#include "debuginfo/MapScanner.h"
#include "foundation/Streams.h"

namespace {

// The map with each segment-table start written with 16 digits, `high` as its upper half.
std::string WidenStarts(std::string_view map, uint32_t high) {
  // Only the table under the "Class" heading is changed; other segment:offset pairs further down
  // keep their 8 digits.
  std::string out(map);
  size_t at = out.find("Class");
  EXPECT_NE(at, std::string::npos);
  // Eight hex digits and the terminating zero.
  char upper[9];
  std::snprintf(upper, sizeof upper, "%08X", high);
  // `at` rests on the line break before the row being widened. The insertion happens after it, so
  // searching from at + 1 finds the end of that same row, now longer.
  for (at = out.find('\n', at); at != std::string::npos; at = out.find('\n', at + 1)) {
    size_t first = out.find_first_not_of(" \t", at + 1);
    // A blank line ends the table, with either style of line break; so does the end of the text.
    if (first == std::string::npos || out[first] == '\r' || out[first] == '\n') break;
    size_t colon = out.find(':', first);
    // With `high` 1, "0001:00401000" becomes "0001:0000000100401000".
    out.insert(colon + 1, upper);
  }
  return out;
}

// Changes the first occurrence only. A missing `from` fails the test, as the case would otherwise
// run on an unaltered map and prove nothing.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

void ExpectSameLookups(const TMapScanner& narrow, const TMapScanner& wide, const std::vector<uint32_t>& offsets) {
  for (uint32_t x : offsets) EXPECT_EQ(LookUp(wide, x), LookUp(narrow, x)) << std::hex << x;
}

TEST(Map64, SixteenDigitStartsResolveLikeEightDigitOnes) {
  const std::vector<uint32_t> offsets = {0x00, 0x05, 0x10, 0x12, 0x3F, 0x40, 0x52, 0x70,  0x7F,  0x84,
                                         0xA4, 0xFF, 0x100, 0x1000, 0x1004, 0x100F, 0x1010, 0x2000};
  TMapScanner narrow(Bytes(kSmallMap));
  // Zero upper digits, as a Delphi image based at 0x400000 gets, and an image based above 4 GB.
  for (uint32_t high : {0u, 1u, 0xFFFFu}) {
    SCOPED_TRACE(high);
    std::string text = WidenStarts(kSmallMap, high);
    TMapScanner wide(Bytes(text));
    // A start that could not be read would drop its segment and leave that segment's lines
    // unplaced, which raises this count.
    EXPECT_EQ(wide.BadLineCount(), narrow.BadLineCount());
    ASSERT_EQ(wide.SegmentTable().size(), 3u);
    // MapStart keeps all 64 bits: 0x100402000 when `high` is 1.
    EXPECT_EQ(wide.SegmentTable()[1].MapStart, (uint64_t{high} << 32) + 0x402000);
    // CodeStart is relative to the first segment, so the upper half cancels out: 0x402000 -
    // 0x401000 = 0x1000.
    EXPECT_EQ(wide.SegmentTable()[1].CodeStart, 0x1000u);
    ExpectSameLookups(narrow, wide, offsets);
    EXPECT_EQ(JdbgOf(text), JdbgOf(kSmallMap));
  }
}

TEST(Map64, BadSegmentTableLinesAreLeftOut) {
  const std::string wide = WidenStarts(kSmallMap, 0);
  // Must match the widened row to the space, or Replaced finds nothing.
  const std::string itext = " 0002:0000000000402000 00000020H .itext                  ICODE";
  struct TCase {
    const char* what;
    std::string text;
  };
  // Each case spoils the .itext row in one way. In the last two the digits are well formed, but
  // the distance from the first start is 0x100000000 either way; cut to 32 bits it would be 0 and
  // put .itext on top of .text.
  const TCase cases[] = {
      {"17 digits", Replaced(wide, itext, " 0002:00000000000402000 00000020H .itext ICODE")},
      {"a letter among the digits", Replaced(wide, itext, " 0002:0000000000402G00 00000020H .itext ICODE")},
      {"no colon", Replaced(wide, itext, " 0002 0000000000402000 00000020H .itext ICODE")},
      {"a length of 9 digits", Replaced(wide, itext, " 0002:0000000000402000 000000020H .itext ICODE")},
      {"no class", Replaced(wide, itext, " 0002:0000000000402000 00000020H .itext")},
      {"4 GB after the first start", Replaced(wide, itext, " 0002:0000000100401000 00000020H .itext ICODE")},
      {"4 GB before the first start",
       Replaced(Replaced(wide, "0001:0000000000401000", "0001:0000000100401000"), itext,
                " 0002:0000000000401000 00000020H .itext ICODE")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TMapScanner m(Bytes(c.text));
    EXPECT_EQ(m.BadLineCount(), 2);  // the two line-number pairs of .itext, now unplaced
    ASSERT_EQ(m.SegmentTable().size(), 2u);
    // The row after the bad one is still read, and keeps its own number 3 although it is now at
    // index 1.
    EXPECT_EQ(m.SegmentTable()[1].SegmentNumber, 3u);
    // .text still resolves; .itext is gone with its unit, publics and lines.
    EXPECT_EQ(LookUp(m, 0x52), (TLookup{"SysUtils", "SysUtils.Trim", "SysUtils.pas", 51, 0x40, 2, 2}));
    // 0x1004 lies in .itext when its row is good, so an empty answer shows that nothing of it was
    // attached to another segment.
    EXPECT_EQ(LookUp(m, 0x1004), (TLookup{"", "", "", 0, kNoUnitStart, 0, 0}));
  }
  // Cut anywhere, the wide map still parses inside its text.
  for (size_t length = 0; length <= wide.size(); ++length) {
    // The copy holds exactly the cut text, so reading further would leave the vector. The answers
    // are not compared, since they depend on where the cut falls.
    std::vector<uint8_t> copy(wide.begin(), wide.begin() + static_cast<ptrdiff_t>(length));
    TMapScanner scanner(copy);
    for (uint32_t x : {0u, 0x44u, 0x1004u}) LookUp(scanner, x);
  }
}

TEST(Map64, RealMapRewrittenWithSixteenDigitsResolvesEveryPublicAlike) {
  REQUIRE_REAL_FIXTURES();
  std::vector<uint8_t> bytes = ReadFileBytes(RealFixturesDir() + "delphi-tokyo-win64-console/hello.map");
  const std::string text(bytes.begin(), bytes.end());
  TMapScanner narrow(Bytes(text));
  // Without publics the comparisons below would pass with nothing compared.
  ASSERT_GT(narrow.Publics().size(), 100u);
  std::vector<uint32_t> offsets;
  for (const TMapProcName& p : narrow.Publics()) offsets.push_back(p.CodeOffset);
  for (uint32_t high : {0u, 1u}) {
    SCOPED_TRACE(high);
    std::string wideText = WidenStarts(text, high);
    // Proves that the first row really was widened, so the two scanners do not read the same text.
    ASSERT_NE(wideText.find(high ? "0001:0000000100401000" : "0001:0000000000401000"), std::string::npos);
    TMapScanner wide(Bytes(wideText));
    EXPECT_EQ(wide.BadLineCount(), narrow.BadLineCount());
    ASSERT_EQ(wide.SegmentTable().size(), narrow.SegmentTable().size());
    // Equal sizes are asserted first because the loop indexes both lists with one counter.
    ASSERT_EQ(wide.Publics().size(), narrow.Publics().size());
    for (size_t i = 0; i < narrow.Publics().size(); ++i)
      ASSERT_EQ(wide.Publics()[i].CodeOffset, narrow.Publics()[i].CodeOffset) << i;
    ExpectSameLookups(narrow, wide, offsets);
    // The generated data must not depend on how wide the starts are written, nor on their upper
    // half.
    EXPECT_EQ(JdbgOf(wideText, "hello"), JdbgOf(text, "hello"));
  }
}

}  // namespace
