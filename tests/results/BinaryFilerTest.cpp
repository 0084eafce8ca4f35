/*
 * Pins the tagged binary format of TBinaryWriter and TBinaryReader from both sides. The writer
 * tests compare exact bytes, so a changed encoding shows up even where the reader would still
 * accept it. The reader tests read back a mixed stream in the order it was written, then feed
 * hand-written bytes: other accepted forms, wrong tags, cut data and damaged lengths. Apart from
 * raw blocks and objects, a value starts with a one-byte tag, and numbers follow with their low
 * byte first. The names passed to the calls leave no trace in the bytes, so only the order of
 * calls ties a read to its write.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/Exceptions.h"
#include "results/BinaryFiler.h"
#include "ValueBytes.h"

namespace {

// What labels a failure, because the generated test names carry only the case's index. Bytes is
// the expected output in the notation Hex takes: hex pairs, with literal characters between single
// quotes.
struct TWriteCase {
  const char* What;
  std::function<void(TBinaryWriter&)> Write;
  const char* Bytes;
};

class BinaryWriterForms : public testing::TestWithParam<TWriteCase> {};

TEST_P(BinaryWriterForms, WritesTheExactBytes) {
  EXPECT_EQ(Written(GetParam().Write), Hex(GetParam().Bytes)) << GetParam().What;
}

const std::string k300 = std::string(300, 'x');

// Integers take the narrowest signed form: 127 fits one byte (tag 02), 128 needs two (03), 32768
// four (04); WriteInt64 shares these and turns to tag 13 for 2^31. Non-ASCII text takes the
// shorter encoding: U+00E9 alone is two bytes either way and becomes UTF-16, while with "a" it is
// three bytes in UTF-8 against four. The length counts UTF-16 units after tag 12 but bytes after
// 14. An extended is a 64-bit mantissa, then sign and exponent: -2.5 is -1.25 * 2^1, giving
// mantissa A0..., exponent 3FFF + 1 and the sign bit, C000.
INSTANTIATE_TEST_SUITE_P(
    Encodings, BinaryWriterForms,
    testing::Values(
        TWriteCase{"int 127 fits a byte", [](auto& w) { w.WriteInteger("", 127); }, "02 7F"},
        TWriteCase{"int 128 needs two", [](auto& w) { w.WriteInteger("", 128); }, "03 80 00"},
        TWriteCase{"int -128", [](auto& w) { w.WriteInteger("", -128); }, "02 80"},
        TWriteCase{"int -32768", [](auto& w) { w.WriteInteger("", -32768); }, "03 00 80"},
        TWriteCase{"int 32768 needs four", [](auto& w) { w.WriteInteger("", 32768); }, "04 00 80 00 00"},
        TWriteCase{"int64 small uses int forms", [](auto& w) { w.WriteInt64("", -2); }, "02 FE"},
        TWriteCase{"int64 2^31", [](auto& w) { w.WriteInt64("", int64_t{1} << 31); }, "13 00 00 00 80 00 00 00 00"},
        TWriteCase{"version", [](auto& w) { w.WriteVersion(0); }, "02 00"},
        TWriteCase{"booleans", [](auto& w) { w.WriteBoolean("", false), w.WriteBoolean("", true); }, "08 09"},
        TWriteCase{"empty string", [](auto& w) { w.WriteString("", ""); }, "06 00"},
        TWriteCase{"abc", [](auto& w) { w.WriteString("", "abc"); }, "06 03 'abc'"},
        TWriteCase{"U+00E9 alone: UTF-16", [](auto& w) { w.WriteString("", "\xC3\xA9"); }, "12 01 00 00 00 E9 00"},
        TWriteCase{"U+00E9 a: UTF-8", [](auto& w) { w.WriteString("", "\xC3\xA9" "a"); }, "14 03 00 00 00 C3 A9 61"},
        TWriteCase{"wide string as string", [](auto& w) { w.WriteWideString("", "ok"); }, "06 02 'ok'"},
        TWriteCase{"char", [](auto& w) { w.WriteChar("", u'A'); }, "06 01 41"},
        TWriteCase{"ansi bytes as they are", [](auto& w) { w.WriteAnsiString("", "\xE9"); }, "06 01 E9"},
        TWriteCase{"currency", [](auto& w) { w.WriteCurrency("", 10000); }, "10 10 27 00 00 00 00 00 00"},
        TWriteCase{"single 1.0", [](auto& w) { w.WriteSingle("", 1.0f); }, "0F 00 00 80 3F"},
        TWriteCase{"float 1.0 as extended", [](auto& w) { w.WriteFloat("", 1.0); }, "05 00 00 00 00 00 00 00 80 FF 3F"},
        TWriteCase{"float -2.5 as extended", [](auto& w) { w.WriteFloat("", -2.5); }, "05 00 00 00 00 00 00 00 A0 00 C0"},
        TWriteCase{"date 1.5", [](auto& w) { w.WriteDate("", 1.5); }, "11 00 00 00 00 00 00 F8 3F"},
        TWriteCase{"guid as laid out in memory",
                   [](auto& w) { w.WriteGUID("", TGUID{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}}); },
                   "0A 04 03 02 01 06 05 08 07 09 0A 0B 0C 0D 0E 0F 10"},
        TWriteCase{"raw block: no tag, no length", [](auto& w) { w.WriteBinary("", "\x01\x02", 2); }, "01 02"},
        TWriteCase{"lists; objects add nothing",
                   [](auto& w) { w.BeginObject("o", "TX"), w.BeginList("l"), w.EndList(), w.EndObject(); }, "01 00"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(BinaryWriter, LongTextsCarryTheirBytesAfterTheLength) {
  // 256 bytes no longer fit a one-byte length; the 300-character text follows its length.
  std::vector<uint8_t> ansi = Written([](auto& w) { w.WriteAnsiString("", std::string(256, 'a')); });
  EXPECT_EQ(std::vector<uint8_t>(ansi.begin(), ansi.begin() + 5), Hex("0C 00 01 00 00"));
  EXPECT_EQ(ansi.size(), 5u + 256u);
  std::vector<uint8_t> text = Written([](auto& w) { w.WriteString("", k300); });
  // Tag 0C is followed by a four-byte length, low byte first: 300 is 0x012C, hence 2C 01 00 00.
  EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.begin() + 5), Hex("0C 2C 01 00 00"));
  EXPECT_EQ(std::string(text.begin() + 5, text.end()), k300);
}

TEST(BinaryWriter, StreamValueIsTheRestOfTheStream) {
  // Only the bytes from the stream's position on are written.
  TMemoryStream source(ToBytes("skipKEEP"));
  source.SetPosition(4);
  // The position 4 skips "skip", and the remaining four bytes are stored in the same form as a
  // short string, tag 06 with a one-byte length.
  EXPECT_EQ(Written([&](auto& w) { w.WriteStream("", source); }), Hex("06 04 'KEEP'"));
}

// Every kind of value read back as written.
TEST(BinaryReader, ReadsBackEveryKindOfValue) {
  const TGUID guid{0xDEADBEEF, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // These go through the 80-bit extended form and back, so the double's edges matter: subnormals
  // need a different exponent there, and the largest value must not overflow on return.
  const double extremes[] = {0.0, -0.0, 1e-310 /* subnormal */, std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(), -123.456e200, 1.0 / 3.0,
                             std::numeric_limits<double>::infinity()};
  TMemoryStream stream;
  TBinaryWriter writer(stream);
  // The values cover each width: 127 fits one byte, -129 needs two, 40000 four. The 5 below is
  // written in a narrow form too, so ReadInt64 has to widen it.
  for (int32_t v : {0, -1, 127, -129, 40000, INT32_MIN, INT32_MAX}) writer.WriteInteger("", v);
  for (int64_t v : {int64_t{5}, INT64_MIN, int64_t{1} << 40}) writer.WriteInt64("", v);
  writer.WriteBoolean("", true);
  writer.WriteChar("", u'\u20AC');
  writer.WriteAnsiString("", std::string("\x80\xFF", 2));
  // The texts fall into different stored forms: the first two are plain short strings, U+00E9
  // alone is UTF-16, and with "a" it is UTF-8.
  for (const char* s : {"", "plain", "\xC3\xA9", "\xC3\xA9" "a", "\xF0\x9F\x98\x80 emoji"}) writer.WriteString("", s);
  // The text has to be non-ASCII: plain ASCII would be written with tag 06, which ReadWideString
  // refuses.
  writer.WriteWideString("", "\xE2\x82\xAC");
  writer.WriteCurrency("", -1234567890123);
  writer.WriteSingle("", 0.25f);
  for (double d : extremes) writer.WriteFloat("", d);
  writer.WriteFloat("", std::nan(""));
  writer.WriteDate("", 45000.75);
  writer.WriteGUID("", guid);

  // Writer and reader share the one stream, which stands at its end after the writing. The reads
  // below must keep the order of the writes.
  stream.SetPosition(0);
  TBinaryReader reader(stream);
  for (int32_t v : {0, -1, 127, -129, 40000, INT32_MIN, INT32_MAX}) EXPECT_EQ(reader.ReadInteger(""), v);
  for (int64_t v : {int64_t{5}, INT64_MIN, int64_t{1} << 40}) EXPECT_EQ(reader.ReadInt64(""), v);
  EXPECT_TRUE(reader.ReadBoolean(""));
  EXPECT_EQ(reader.ReadChar(""), u'\u20AC');
  EXPECT_EQ(reader.ReadAnsiString(""), std::string("\x80\xFF", 2));
  for (const char* s : {"", "plain", "\xC3\xA9", "\xC3\xA9" "a", "\xF0\x9F\x98\x80 emoji"}) EXPECT_EQ(reader.ReadString(""), s);
  EXPECT_EQ(reader.ReadWideString(""), "\xE2\x82\xAC");
  EXPECT_EQ(reader.ReadCurrency(""), -1234567890123);
  EXPECT_EQ(reader.ReadSingle(""), 0.25f);
  for (double d : extremes) {
    double read = reader.ReadFloat("");
    EXPECT_EQ(read, d);
    // -0.0 equals 0.0 in a comparison, so only the sign bit shows that the sign survived.
    EXPECT_EQ(std::signbit(read), std::signbit(d));
  }
  // NaN is unequal even to itself and cannot go through the loop above.
  EXPECT_TRUE(std::isnan(reader.ReadFloat("")));
  EXPECT_EQ(reader.ReadDate(""), 45000.75);
  EXPECT_EQ(reader.ReadGUID(""), guid);
  // Reading must consume exactly what was written; a leftover byte would be taken for the next
  // value's tag.
  EXPECT_EQ(stream.Position(), stream.Size());
}

// What each reader accepts besides its own writer's form.
TEST(BinaryReader, AcceptsTheOtherFormsOfAValue) {
  auto read = [](const char* hex, auto operation) {
    TMemoryStream stream(Hex(hex));
    TBinaryReader reader(stream);
    return operation(reader);
  };
  auto readString = [](TBinaryReader& r) { return r.ReadString(""); };
  EXPECT_EQ(read("06 02 'hi'", readString), "hi");
  EXPECT_EQ(read("0C 02 00 00 00 'hi'", readString), "hi");
  EXPECT_EQ(read("12 02 00 00 00 68 00 69 00", readString), "hi");
  EXPECT_EQ(read("14 02 00 00 00 'hi'", readString), "hi");
  EXPECT_EQ(read("06 01 E9", readString), "\xC3\xA9");  // 8-bit text is taken as ANSI
  // ReadAnsiString hands over the UTF-8 bytes unconverted, whereas ReadString above turned the
  // single ANSI byte E9 into two bytes of UTF-8.
  EXPECT_EQ(read("14 02 00 00 00 C3 A9", [](auto& r) { return r.ReadAnsiString(""); }), "\xC3\xA9");
  EXPECT_EQ(read("14 01 00 00 00 FF", readString), "\xEF\xBF\xBD");  // invalid UTF-8 is replaced
  // Narrow forms are sign-extended: FF becomes -1 and not 255, and FE FF below becomes -2.
  EXPECT_EQ(read("02 FF", [](auto& r) { return r.ReadInteger(""); }), -1);
  EXPECT_EQ(read("03 FE FF", [](auto& r) { return r.ReadInt64(""); }), -2);
  EXPECT_EQ(read("04 FF FF FF FF", [](auto& r) { return r.ReadInt64(""); }), -1);
  EXPECT_EQ(read("0F 00 00 C0 3F", [](auto& r) { return r.ReadFloat(""); }), 1.5);
  EXPECT_EQ(read("15 00 00 00 00 00 00 F8 3F", [](auto& r) { return r.ReadFloat(""); }), 1.5);
}

// Many of the byte texts hold a tag and no data: the tag is checked first, so the error is about
// the type and not about the end of the stream.
struct TTypeErrorCase {
  const char* Bytes;
  std::function<void(TBinaryReader&)> Read;
  const char* Message;
};

class BinaryReaderTypeErrors : public testing::TestWithParam<TTypeErrorCase> {};

TEST_P(BinaryReaderTypeErrors, NameExpectedAndEncounteredTags) {
  TMemoryStream stream(Hex(GetParam().Bytes));
  TBinaryReader reader(stream);
  try {
    GetParam().Read(reader);
    // Reached only if the read did not throw. An exception of another type passes the catch and
    // fails the test as well.
    FAIL() << "no error for " << GetParam().Bytes;
  } catch (const EReadError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().Message);
  }
}

// The message names one expected tag even where a reader accepts several: ReadInteger also takes
// the narrower forms but reports vaInt32. ReadChar refuses a string of two characters, though it
// has the tag a single character is written with. A tag without a name, such as FF, is given as
// its decimal number.
INSTANTIATE_TEST_SUITE_P(
    Texts, BinaryReaderTypeErrors,
    testing::Values(
        TTypeErrorCase{"13 00 00 00 80 00 00 00 00", [](auto& r) { r.ReadInteger(""); },
                       "TBinaryReader, read type error: expected vaInt32, encountered vaInt64"},
        TTypeErrorCase{"06 00", [](auto& r) { r.ReadVersion(); },
                       "TBinaryReader, read type error: expected vaInt32, encountered vaString"},
        TTypeErrorCase{"05", [](auto& r) { r.ReadInt64(""); },
                       "TBinaryReader, read type error: expected vaInt64, encountered vaExtended"},
        TTypeErrorCase{"02 01", [](auto& r) { r.ReadBoolean(""); },
                       "TBinaryReader, read type error: expected vaTrue, encountered vaInt8"},
        TTypeErrorCase{"06 02 'ab'", [](auto& r) { r.ReadChar(""); },
                       "TBinaryReader, read type error: expected vaInt8, encountered vaString"},
        TTypeErrorCase{"12 00 00 00 00", [](auto& r) { r.ReadAnsiString(""); },
                       "TBinaryReader, read type error: expected vaString, encountered vaWString"},
        TTypeErrorCase{"09", [](auto& r) { r.ReadString(""); },
                       "TBinaryReader, read type error: expected vaString, encountered vaTrue"},
        TTypeErrorCase{"06 00", [](auto& r) { r.ReadWideString(""); },
                       "TBinaryReader, read type error: expected vaWString, encountered vaString"},
        TTypeErrorCase{"13", [](auto& r) { r.ReadCurrency(""); },
                       "TBinaryReader, read type error: expected vaCurrency, encountered vaInt64"},
        TTypeErrorCase{"05", [](auto& r) { r.ReadSingle(""); },
                       "TBinaryReader, read type error: expected vaSingle, encountered vaExtended"},
        TTypeErrorCase{"11", [](auto& r) { r.ReadFloat(""); },
                       "TBinaryReader, read type error: expected vaExtended, encountered vaDate"},
        TTypeErrorCase{"15", [](auto& r) { r.ReadDate(""); },
                       "TBinaryReader, read type error: expected vaDate, encountered vaDouble"},
        TTypeErrorCase{"0B", [](auto& r) { r.ReadGUID(""); },
                       "TBinaryReader, read type error: expected vaBinary, encountered vaSet"},
        TTypeErrorCase{"00", [](auto& r) { r.ReadListBegin(""); },
                       "TBinaryReader, read type error: expected vaList, encountered vaNull"},
        TTypeErrorCase{"01", [](auto& r) { r.ReadListEnd(); },
                       "TBinaryReader, read type error: expected vaNull, encountered vaList"},
        TTypeErrorCase{"FF", [](auto& r) { r.ReadInteger(""); },
                       "TBinaryReader, read type error: expected vaInt32, encountered tag 255"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(BinaryReader, EndOfListPeeksAndReadListEndConsumes) {
  TMemoryStream stream(Hex("00 00"));
  TBinaryReader reader(stream);
  EXPECT_TRUE(reader.EndOfList());
  EXPECT_TRUE(reader.EndOfList());
  reader.ReadListEnd();
  // Two peeks and one ReadListEnd moved the stream by a single byte, so EndOfList can be asked
  // repeatedly as a loop condition.
  EXPECT_EQ(stream.Position(), 1);
  stream.SetPosition(2);
  EXPECT_THROW(reader.EndOfList(), EReadError);  // no tag left to look at
}

// A stream cut anywhere fails with EReadError; the exact-size buffer lets ASan see any read
// beyond it.
TEST(BinaryReader, DataEndingInsideAValueFails) {
  // Six values in the order readAll takes them: int32, int64, long string, UTF-16 string, extended
  // and GUID. Together they are 57 bytes, so the cuts run from 0, an empty stream, to 56, where
  // just the GUID's last byte is gone.
  std::vector<uint8_t> whole = Hex("04 01 02 03 04 13 01 02 03 04 05 06 07 08 0C 03 00 00 00 'abc' "
                                   "12 01 00 00 00 E9 00 05 00 00 00 00 00 00 00 80 FF 3F 0A 01 02 03 04 05 06 07 08 "
                                   "09 0A 0B 0C 0D 0E 0F 10");
  auto readAll = [](TBinaryReader& r) {
    r.ReadInteger("");
    r.ReadInt64("");
    r.ReadString("");
    r.ReadString("");
    r.ReadFloat("");
    r.ReadGUID("");
  };
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    // A copy of exactly the cut length, so that nothing readable follows the data. It is declared
    // before the stream that reads it and so outlives it.
    std::vector<uint8_t> prefix(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut));
    TReadOnlyMemoryStream stream(prefix);
    TBinaryReader reader(stream);
    EXPECT_THROW(readAll(reader), EReadError) << "cut at " << cut;
  }
  TReadOnlyMemoryStream stream(whole);
  TBinaryReader reader(stream);
  // The uncut bytes must read cleanly; otherwise the loop's exceptions could come from a mistake
  // in the data instead of the cut.
  EXPECT_NO_THROW(readAll(reader));
}

// Lengths beyond the data are refused before anything is allocated for them.
TEST(BinaryReader, DamagedLengthsAreRefusedUpFront) {
  // The lengths are the largest int32, -1 when taken as signed, and the smallest int32. The case
  // with 41 00 is subtler: two UTF-16 units need four bytes and only two are there, so the check
  // has to count bytes, not units.
  for (const char* hex : {"0C FF FF FF 7F", "0C FF FF FF FF 'ab'", "12 FF FF FF FF", "12 02 00 00 00 41 00",
                          "14 00 00 00 80"}) {
    TMemoryStream stream(Hex(hex));
    TBinaryReader reader(stream);
    std::string message = ErrorOf([&] { reader.ReadString(""); });
    // A wrong tag would give "read type error", which does not contain this text, so the match
    // proves that the length was refused.
    EXPECT_NE(message.find("TBinaryReader, read error"), std::string::npos) << hex << ": " << message;
  }
  TMemoryStream empty;
  TBinaryReader reader(empty);
  // A count of zero passes even on an empty stream; a negative count, or one item of eight bytes
  // with none left, is refused.
  EXPECT_EQ(reader.CheckedByteCount(0, 8), 0u);
  EXPECT_THROW(reader.CheckedByteCount(-1, 8), EReadError);
  EXPECT_THROW(reader.CheckedByteCount(1, 8), EReadError);
}

}  // namespace
