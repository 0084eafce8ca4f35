// INI texts read and update as the private-profile functions do, over the file's bytes.
#include <gtest/gtest.h>

#include <string>

#include "project/IniFile.h"

namespace {

TEST(IniFile, ReadsValuesAsTheProfileFunctionsDo) {
  struct TCase {
    const char* Text;
    const char* Key;
    std::optional<std::string> Expected;
  };
  const TCase cases[] = {
      {"[S]\r\nK=v\r\n", "K", "v"},
      {"[S]\r\n  k  =  v w  \r\n", "K", "v w"},           // blanks around key and value
      {"  [ s ]\nK=v", "K", "v"},                          // header with blanks, any case
      {"[S]\r\nK=\"v\"\r\n", "K", "v"},                    // one pair of double quotes goes
      {"[S]\r\nK='v'\r\n", "K", "v"},                      // and of single quotes
      {"[S]\r\nK=\"\"v\"\"\r\n", "K", "\"v\""},            // only one pair
      {"[S]\r\nK=\"v'\r\n", "K", "\"v'"},                  // unequal quotes stay
      {"[S]\r\nK=\"\r\n", "K", "\""},                      // a lone quote is no pair
      {"[S]\r\nK=a=b\r\n", "K", "a=b"},                    // the first "=" separates
      {"[S]\r\nK=1\r\nK=2\r\n", "K", "1"},                 // the first of equal keys
      {"[S]\r\nK=1\r\n[S]\r\nK=2\r\nL=3\r\n", "L", {}},    // the first of equal sections
      {"K=0\r\n[T]\r\nK=1\r\n[S]\r\nX=2\r\n", "K", {}},    // keys of other sections
      {"[S]\r\nK\r\n", "K", {}},                           // a line without "=" is no key
      {"[S]\r\nK=\r\n", "K", ""},
      {"[S]\r\nK=caf\xE9\r\n", "K", "caf\xC3\xA9"},        // ANSI to UTF-8
  };
  for (const TCase& c : cases) EXPECT_EQ(TIniFile(c.Text).ReadString("s", c.Key), c.Expected) << c.Text;
}

TEST(IniFile, ReadsAtMost2047Characters) {
  std::string longValue(3000, 'x');
  longValue[2046] = 'y';
  EXPECT_EQ(TIniFile("[S]\r\nK=" + longValue + "\r\n").ReadString("S", "K"), std::string(2046, 'x') + "y");
  // Characters, not bytes: each of these is two bytes in UTF-8.
  std::string accents(2100, '\xE9');
  std::optional<std::string> read = TIniFile("[S]\r\nK=" + accents).ReadString("S", "K");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), 2 * TIniFile::kMaxValueLength);
}

TEST(IniFile, UpdatesKeysInPlaceAndKeepsEveryOtherByte) {
  // LF line ends, a comment, an odd line, another section and the key's own spelling stay.
  const std::string text = "; comment\n[Other]\nK=other\n\n[S]\nfirst = 1\nodd line\nLast=2\n\n[Tail]\nT=3";
  TIniFile ini(text);
  ini.WriteString("S", "FIRST", "one");
  ini.WriteString("S", "New1", "a");
  ini.WriteString("S", "New2", "b");
  EXPECT_EQ(ini.AnsiBytes(),
            "; comment\n[Other]\nK=other\n\n[S]\nfirst=one\nodd line\nLast=2\nNew1=a\nNew2=b\n\n[Tail]\nT=3");
}

TEST(IniFile, AddsSectionsAndKeysWithLineBreaks) {
  struct TCase {
    const char* Before;
    const char* After;
  };
  const TCase cases[] = {
      {"", "[S]\r\nK=v\r\n"},
      {"[T]\r\nA=1", "[T]\r\nA=1\r\n[S]\r\nK=v\r\n"},  // the unterminated last line gets a break
      {"[S]\r\nA=1", "[S]\r\nA=1\r\nK=v\r\n"},
      {"[S]", "[S]\r\nK=v\r\n"},
      {"[s]\nA=1\n", "[s]\nA=1\nK=v\n"},
  };
  for (const TCase& c : cases) {
    TIniFile ini(c.Before);
    ini.WriteString("S", "K", "v");
    EXPECT_EQ(ini.AnsiBytes(), c.After) << c.Before;
  }
}

TEST(IniFile, WritesValuesInTheAnsiCodePage) {
  TIniFile ini;
  ini.WriteString("S", "K", "caf\xC3\xA9 \xE2\x82\xAC \xCE\xA9");  // é, €, and Ω, which has no ANSI form
  EXPECT_EQ(ini.AnsiBytes(), "[S]\r\nK=caf\xE9 \x80 ?\r\n");
  // A line cannot hold a line break.
  ini.WriteString("S", "K", "a\r\nb");
  EXPECT_EQ(ini.ReadString("S", "K"), "a  b");
}

TEST(IniFile, TellsTheLastLineAndWhetherItEnds) {
  EXPECT_FALSE(TIniFile("").LastLine());
  std::optional<TIniFile::TLastLine> cut = TIniFile("A=0\r\n[S]\r\nK=1\r\nKe").LastLine();
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->Text, "Ke");
  EXPECT_EQ(cut->Section, "S");
  EXPECT_FALSE(cut->Terminated);
  std::optional<TIniFile::TLastLine> whole = TIniFile("A=0\r\n").LastLine();
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->Section, "");
  EXPECT_TRUE(whole->Terminated);
}

}  // namespace
