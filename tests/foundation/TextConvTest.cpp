/*
 * Checks the conversions between UTF-8, UTF-16 and Windows-1252, then the string helpers for hex,
 * comparison, formatting and log text. Malformed input is expected to give replacement characters,
 * not errors, and the counting function must agree with the real conversion.
 */
#include <gtest/gtest.h>

#include "foundation/StrUtils.h"
#include "foundation/TextConv.h"

namespace {

TEST(TextConv, Utf16CountsMatchConversion) {
  struct Case {
    std::string utf8;
    size_t units;
  };
  // Units are 16 bits wide, so the four-byte character takes a surrogate pair. In the last case
  // the cut-off sequence gives one replacement for each of its two bytes, which with the "a" makes
  // 3.
  for (const Case& c : {Case{"", 0}, Case{"abc", 3}, Case{"\xC3\xA9", 1}, Case{"\xE2\x82\xAC", 1},
                        Case{"\xF0\x9F\x98\x80", 2}, Case{"\xFF", 1}, Case{"a\xE2\x82", 3}}) {
    EXPECT_EQ(Utf16Count(c.utf8), c.units) << c.utf8;
    EXPECT_EQ(Utf8ToUtf16(c.utf8).size(), c.units) << c.utf8;
  }
}

TEST(TextConv, RoundTripsAndReplacesMalformedInput) {
  std::string text = "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
  EXPECT_EQ(Utf8ToUtf16("\xC3\xA9"), u"\u00E9");
  // Overlong, truncated, surrogate and stray continuation bytes each become U+FFFD.
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");
  // These bytes would decode to the surrogate U+D800, which UTF-8 does not allow.
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("x\x80"), u"x\uFFFD");
  // A high surrogate with no low one after it becomes U+FFFD, and the "x" behind it is kept.
  EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

TEST(TextConv, ValidUtf8) {
  EXPECT_TRUE(IsValidUtf8("plain"));
  EXPECT_TRUE(IsValidUtf8("\xEF\xBF\xBD"));  // a real U+FFFD
  EXPECT_FALSE(IsValidUtf8("Proc\xE9"));     // ANSI text, as C++Builder writes names
  EXPECT_FALSE(IsValidUtf8("\xC3"));
}

TEST(TextConv, Windows1252BothWays) {
  EXPECT_EQ(Cp1252ToUtf8("Proc\xE9"), "Proc\xC3\xA9");
  // 0x80 is the euro sign U+20AC in this code page and 0x99 the trade mark sign U+2122, so both
  // grow to three bytes.
  EXPECT_EQ(Cp1252ToUtf8("\x80\x99"), "\xE2\x82\xAC\xE2\x84\xA2");
  EXPECT_EQ(Cp1252ToUtf8("\x81"), "\xC2\x81");  // undefined in the code page: kept as C1
  // The last character, U+4E2D, has no place in the code page and becomes a question mark.
  EXPECT_EQ(Utf8ToCp1252("\xE2\x82\xAC\xC3\xA9\xE4\xB8\xAD"), "\x80\xE9?");
  // Every byte but zero must survive the round trip, those undefined in the code page included.
  for (int b = 1; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(one)), one) << b;
  }
}

TEST(StrUtils, HexCaseAndFormat) {
  EXPECT_EQ(IntToHex(0x1A2B, 8), "00001A2B");
  EXPECT_EQ(IntToHex(0xFFFFFFFFu, 8), "FFFFFFFF");
  // The width is a minimum: nine digits are not cut to eight.
  EXPECT_EQ(IntToHex(0x123456789ULL, 8), "123456789");
  EXPECT_TRUE(SameText("System.pas", "SYSTEM.PAS"));
  EXPECT_FALSE(SameText("System", "Systems"));
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_EQ(Format("%s=%d %%", "n", 42), "n=42 %");
  std::string big(1000, 'x');
  // The result must not be cut to a fixed buffer: 1000 letters and the "!" make 1001.
  EXPECT_EQ(Format("%s!", big.c_str()).size(), 1001u);
  EXPECT_EQ(Trim("  \tunit \r\n"), "unit");
}


// What a client sends may reach a log only as one line of bounded length.
TEST(StrUtils, EscapedForLogKeepsOneBoundedLine) {
  // The backslash is escaped as well, so an escape in the log cannot be confused with the same
  // characters sent by a client. Explicit lengths keep the zero byte in the text.
  const std::pair<std::string, std::string> cases[] = {
      {"GET / HTTP/1.1", "GET / HTTP/1.1"},
      {"a\r\nERRMSG: b", "a\\x0D\\x0AERRMSG: b"},
      {std::string("\x1b[2J\x7f\\", 6), "\\x1B[2J\\x7F\\x5C"},
      {std::string("x\0y", 3), "x\\x00y"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // UTF-8 letters stay
  };
  for (const auto& [text, logged] : cases) EXPECT_EQ(EscapedForLog(text, 100), logged);
  // The limit of 4 counts the text kept; the note with the full length comes on top of it.
  EXPECT_EQ(EscapedForLog(std::string(300, 'a'), 4), "aaaa... (300 bytes)");
}

}  // namespace
