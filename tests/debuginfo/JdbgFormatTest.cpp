#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MapJdbgTestSupport.h"
#include "debuginfo/JdbgFormat.h"

namespace {

std::vector<uint8_t> Number(uint32_t value) {
  std::vector<uint8_t> out;
  AppendJdbgNumber(out, value);
  return out;
}

std::vector<uint8_t> Encoded(std::string_view name) {
  std::vector<uint8_t> out;
  AppendJdbgName(out, name);
  return out;
}

TEST(JdbgFormat, SevenBitNumbers) {
  EXPECT_EQ(Number(0), (std::vector<uint8_t>{0x00}));
  EXPECT_EQ(Number(300), (std::vector<uint8_t>{0xAC, 0x02}));
  EXPECT_EQ(Number(kJdbgEndMarker), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x07}));
  EXPECT_EQ(Number(0xFFFFFFFF), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
}

TEST(JdbgFormat, NamesReadBackInEachForm) {
  struct Case {
    const char* name;
    uint8_t firstByte;  // 1 scrambled, 2 "@" packed, else packed
  };
  const Case cases[] = {
      {"System", 0},
      {"TObject_2", 0},
      {"@GetMem", 2},
      {"@", 1},                    // a lone "@" is no identifier
      {"a@b", 1},                  // nor is "@" further on
      {"SysInit.pas", 1},          // a dot
      {"TList<System.string>", 1},
      {"Caf\xC3\xA9", 1},          // non-ASCII letters are kept exactly, not packed to "_"
      {"0abc", 0},
      {"0Bc", 1},                  // packed, its first byte would read as the scrambled form
      {"1Bc", 1},                  // ... or as the "@" form
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = Encoded(c.name);
    if (c.firstByte != 0) EXPECT_EQ(bytes[0], c.firstByte) << c.name;
    else EXPECT_GT(bytes[0], 2) << c.name;
    EXPECT_EQ(DecodeJdbgName(bytes, 0), c.name);
  }
  // Four packed codes fill three bytes: "Abc" and its end code.
  EXPECT_EQ(Encoded("Abc").size(), 3u);
  // An identifier of more than 255 characters is scrambled, as a packed one would be cut.
  std::string longName(300, 'x');
  EXPECT_EQ(DecodeJdbgName(Encoded(longName), 0), longName);
}

TEST(JdbgFormat, ScrambledFormUsesTheFieldKey) {
  // "SysInit.pas" is byte 1 followed by each byte XOR 0xAA, then 0.
  std::vector<uint8_t> expected{1};
  for (char c : std::string("SysInit.pas")) expected.push_back(static_cast<uint8_t>(c ^ 0xAA));
  expected.push_back(0);
  EXPECT_EQ(Encoded("SysInit.pas"), expected);
  // A byte equal to the key is stored unchanged (0xAA itself, inside an invalid sequence).
  std::vector<uint8_t> keyed{1, 0xAA, 0};
  EXPECT_EQ(DecodeJdbgName(keyed, 0), "\xEF\xBF\xBD");
}

TEST(JdbgFormat, NamesStopAtTheEndOfTheData) {
  std::vector<uint8_t> packed = Encoded("Abcdefgh");
  for (size_t cut = 0; cut < packed.size(); ++cut) {
    std::string name = DecodeJdbgName(std::span(packed).first(cut), 0);
    EXPECT_EQ(std::string("Abcdefgh").rfind(name, 0), 0u) << cut;
  }
  std::vector<uint8_t> scrambled = Encoded("A.b");
  scrambled.pop_back();  // no ending zero
  EXPECT_EQ(DecodeJdbgName(scrambled, 0), "A.b");
  EXPECT_EQ(DecodeJdbgName(scrambled, 99), "");
  // A packed run of 300 letters is cut at 255 characters.
  std::vector<uint8_t> run(300 * 6 / 8, 0);
  for (size_t bit = 0; bit < 300 * 6; bit += 6)
    for (int i = 0; i < 6; ++i)
      if (11 & (1 << i)) run[(bit + i) / 8] |= static_cast<uint8_t>(1 << ((bit + i) % 8));
  EXPECT_EQ(DecodeJdbgName(run, 0), std::string(255, 'A'));
}

TEST(JdbgFormat, FormatCheck) {
  std::string text = JdbgOf(kSmallMap);
  std::vector<uint8_t> data(text.begin(), text.end());
  ASSERT_TRUE(JdbgFormatOk(data));
  // With ChecksumPresent 1, flipping any bit fails the check.
  for (size_t bit = 0; bit < data.size() * 8; ++bit) {
    if (bit == 33 * 8) continue;  // would clear ChecksumPresent
    data[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
    EXPECT_FALSE(JdbgFormatOk(data)) << "bit " << bit;
    data[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
  }
  // With ChecksumPresent 0, the checksum field is ignored.
  std::vector<uint8_t> unchecked = data;
  unchecked[33] = 0;
  unchecked[29] ^= 0x55;
  EXPECT_TRUE(JdbgFormatOk(unchecked));
  // Too short, or not a multiple of 4.
  std::vector<uint8_t> header(data.begin(), data.begin() + 34);
  header[33] = 0;
  EXPECT_FALSE(JdbgFormatOk(header));
  std::vector<uint8_t> odd = unchecked;
  odd.push_back(0);
  EXPECT_FALSE(JdbgFormatOk(odd));
}

}  // namespace
