/*
 * Checks the string containers, in which a three-letter tag names the packing method and the
 * payload follows. Tests pack with CompressString, undo the scrambling to look at the tag, then
 * unpack and compare with the original. Hand-built containers reach the methods and damaged forms
 * that packing the sample data does not produce. The start value must be the same for packing and
 * unpacking, since it seeds the XOR key laid over the whole container, tag included.
 */
#include <gtest/gtest.h>
#include <ucl/ucl.h>

#include "codecs/Compressor.h"
#include "CodecTestData.h"
#include "foundation/Streams.h"
#include "TestSupport.h"

namespace {

std::string Text(const TBytes& bytes) { return std::string(AsText(bytes)); }

// Lowest byte first: 200000 is 0x00030D40 and becomes 40 0D 03 00. The braces make a
// four-character string, so zero bytes are kept.
std::string Le32(uint32_t v) {
  return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// XOR undoes itself, so scrambling again with the same start restores the plain container. The
// parameter is a copy, which leaves the caller's string scrambled for DeCompressString.
std::string Unscrambled(std::string packed, uint8_t start) {
  ScrambleBytes(packed, start);
  return packed;
}

// The message DeCompressString raises for packed (not scrambled), or "" when it decodes.
std::string UnpackError(const std::string& packed) {
  try {
    DeCompressString(packed, 0);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

TEST(CompressString, ChoosesUclOnlyWhenItGainsMoreThan16Bytes) {
  const struct {
    const char* name;
    std::string data;
    std::string tag;
  } cases[] = {
      {"one byte", "x", "RAW"},
      {"15 bytes, too short to pack", std::string(15, 'a'), "RAW"},
      {"16 equal bytes, packed but not by enough", std::string(16, 'a'), "RAW"},
      {"random bytes", Text(RandomBytes(5000, 9)), "RAW"},
      {"zeros", std::string(1000, '\0'), "UCL"},
      {"text", Text(TextLikeBytes(50000)), "UCL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Start 0 means no scrambling, so both the plain and the scrambled form go through the same
    // checks.
    for (uint8_t start : {uint8_t{0}, kZjdbgScrambleStart}) {
      std::string packed = CompressString(c.data, start);
      EXPECT_EQ(Unscrambled(packed, start).substr(0, 3), c.tag);
      // A RAW container costs just its three-byte tag, so that is the most any input may grow.
      EXPECT_LE(packed.size(), c.data.size() + 3);
      EXPECT_EQ(DeCompressString(packed, start), c.data);
    }
  }
  // Empty data has no tag at all, in either direction. A container of one or two bytes is a
  // different matter: "RA" is refused below as invalid data.
  EXPECT_EQ(CompressString("", kZjdbgScrambleStart), "");
  EXPECT_EQ(DeCompressString("", kZjdbgScrambleStart), "");
}

TEST(CompressString, RoundTripsRealDebugFilesAsZjdbg) {
  REQUIRE_REAL_FIXTURES();
  for (const std::string& name : RealCodecInputs()) {
    SCOPED_TRACE(name);
    std::string data = Text(ReadFileBytes(RealFixturesDir() + name));
    std::string packed = CompressString(data, kZjdbgScrambleStart);
    // A fallback to RAW would also round-trip, so the tag is checked to prove that the files
    // really went through the packer.
    EXPECT_EQ(Unscrambled(packed, kZjdbgScrambleStart).substr(0, 3), "UCL");
    EXPECT_EQ(DeCompressString(packed, kZjdbgScrambleStart), data);
  }
}

// What we write is plain NRV2E: the library's own safe decoder reads it.
TEST(CompressString, UclLibraryDecodesOurPayload) {
  // The library must be initialised before its other functions are called.
  ASSERT_EQ(ucl_init(), UCL_E_OK);
  std::string data = Text(TextLikeBytes(200000));
  std::string packed = CompressString(data, 0);
  // The header is 7 bytes, the tag plus the plain length, and the NRV2E stream starts right after
  // it. ASSERT stops here on a mismatch, because the call below relies on that offset.
  ASSERT_EQ(packed.substr(0, 7), "UCL" + Le32(200000));
  std::string out(data.size(), '\0');
  // Goes in as the room in out and comes back as the number of bytes written.
  ucl_uint outLength = static_cast<ucl_uint>(out.size());
  ASSERT_EQ(ucl_nrv2e_decompress_safe_8(reinterpret_cast<ucl_bytep>(packed.data() + 7),
                                        static_cast<ucl_uint>(packed.size() - 7),
                                        reinterpret_cast<ucl_bytep>(out.data()), &outLength, nullptr),
            UCL_E_OK);
  EXPECT_EQ(outLength, data.size());
  EXPECT_EQ(out, data);
}

TEST(ScrambleBytes, XorsWithAKeyGrowingByOnePerByte) {
  std::string bytes(4, '\0');
  // Zero bytes expose the key itself: 0xFE, 0xFF, then a wrap to 0x00 and on to 0x01.
  ScrambleBytes(bytes, 0xFE);
  EXPECT_EQ(bytes, std::string("\xFE\xFF\x00\x01", 4));
  ScrambleBytes(bytes, 0xFE);
  EXPECT_EQ(bytes, std::string(4, '\0'));
  // A start of 0 switches scrambling off. Were it an ordinary key of 0, 1, 2, the 'A' and 'W'
  // would change. A key that merely wraps to 0 midway, as above, keeps counting.
  std::string same = "RAW";
  ScrambleBytes(same, 0);
  EXPECT_EQ(same, "RAW");
  // the tag is scrambled too
  EXPECT_EQ(CompressString("x", 1), std::string({'R' ^ 1, 'A' ^ 2, 'W' ^ 3, 'x' ^ 4}));
}

TEST(DeCompressString, ReadsEveryMethod) {
  const std::string map = Text(TextLikeBytes(70000));
  TMemoryStream source(TextLikeBytes(70000)), rw1;
  CompressStream(&source, &rw1);
  // The SLZ sample is a two-byte length of 3, a four-byte control word of zeros for literals, then
  // the text. Its literal is split before "abc" because those letters are hex digits and would be
  // swallowed by the \x00 escape.
  const struct {
    const char* name;
    std::string packed;
    std::string data;
  } cases[] = {
      {"RAW", "RAWdata", "data"},
      {"RAW without data", "RAW", ""},
      {"UCL stored behind a length of 0", "UCL" + Le32(0) + "stored", "stored"},
      {"RW1", "RW1" + Text(rw1.Buffer()), map},
      {"SLZ", "SLZ" + std::string("\x03\x00\x00\x00\x00\x00" "abc", 9), "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DeCompressString(c.packed, 0), c.data);
    std::string scrambled = c.packed;
    ScrambleBytes(scrambled, kZjdbgScrambleStart);
    EXPECT_EQ(DeCompressString(scrambled, kZjdbgScrambleStart), c.data);
  }
}

TEST(DeCompressString, RefusesDamagedContainers) {
  const std::string ucl = CompressString(std::string(1000, 'z'), 0);
  const std::string body = ucl.substr(7);
  // The lengths 999 and 1001 lie on both sides of the true 1000, so the stream must expand to
  // exactly the stated size. The RW1 sample holds the single stored byte 'z' with a check of 0
  // where its sum, 122, belongs.
  const struct {
    const char* name;
    std::string packed;
    std::string error;
  } cases[] = {
      {"shorter than a tag", "RA", "DeCompressString : invalid data."},
      {"unknown tag", "ZIPdata", "DeCompressString : unknown compression."},
      {"tags are case-sensitive", "rawdata", "DeCompressString : unknown compression."},
      {"UCL payload shorter than its length field", "UCL\x01\x02", "UCL decompression failed"},
      {"UCL stored payload with no bytes", "UCL" + Le32(0), "UCL decompression failed"},
      {"UCL length larger than the stream expands to", "UCL" + Le32(1001) + body, "UCL decompression failed"},
      {"UCL length smaller than the stream expands to", "UCL" + Le32(999) + body, "UCL decompression failed"},
      {"UCL stream cut short", ucl.substr(0, ucl.size() - 2), "UCL decompression failed"},
      {"UCL length no stream could reach", "UCL" + Le32(0xFFFFFFF0) + body, "UCL decompression failed"},
      {"RW1 with a wrong sum", "RW1" + Le32(1) + std::string("\x02\x00\x80z\x00\x00\x00\x00", 8),
       "DeCompressStream : data corrupt, failed CRC test !"},
      {"SLZ cut short", "SLZ\x05", "SLZ decompression failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UnpackError(c.packed), c.error);
  }
  // scrambled data read as plain shows no known tag
  EXPECT_EQ(UnpackError(Unscrambled("RAWdata", kZjdbgScrambleStart)), "DeCompressString : unknown compression.");
}

}  // namespace
