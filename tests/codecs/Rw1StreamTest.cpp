/*
 * Checks the stream format that splits data into blocks of 32768 plain bytes. A stream starts with
 * the total plain size in four bytes; each block then has a two-byte length, the block bytes and a
 * four-byte check. Pack and Unpack run whole buffers through memory streams, and Frame builds
 * blocks by hand so that exact output and chosen damage can be tested. Errors are told apart by
 * their message text, so the three constants must match the codec's wording exactly.
 */
#include <gtest/gtest.h>

#include "codecs/Rw1Stream.h"
#include "CodecTestData.h"
#include "foundation/Streams.h"
#include "TestSupport.h"

namespace {

const std::string kTotalSizeError = "DeCompressStream : data corrupt, failed total size test !";
const std::string kSizeError = "DeCompressStream : data corrupt, failed size test !";
// Despite the wording, the check compared here is a plain sum of the data bytes, as the
// stored-block test below works out.
const std::string kCrcError = "DeCompressStream : data corrupt, failed CRC test !";

TBytes Pack(const TBytes& plain) {
  TMemoryStream source(plain);
  TMemoryStream packed;
  CompressStream(&source, &packed);
  return packed.Buffer();
}

TBytes Unpack(const TBytes& packed) {
  TReadOnlyMemoryStream source(packed);
  TMemoryStream plain;
  DeCompressStream(&source, &plain);
  return plain.Buffer();
}

// The message DeCompressStream raises for packed, or "" when it decodes.
std::string UnpackError(const TBytes& packed) {
  // Any other exception type is left to escape and fail the test, so damage has to surface as
  // ECompressionError.
  try {
    Unpack(packed);
  } catch (const ECompressionError& e) {
    return e.Message();
  }
  return "";
}

TBytes Le32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const TBytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// One block of an RW1 stream around the given LZRW1/KH bytes and check.
TBytes Frame(const TBytes& block, uint32_t check) {
  // For the stored text "abc" with sum 294 this gives 04 00, then 80 61 62 63, then 26 01 00 00.
  // The length counts the flag byte, so a full stored block has 32769, which still fits in 16
  // bits.
  return Concat({{uint8_t(block.size()), uint8_t(block.size() >> 8)}, block, Le32(check)});
}

TEST(Rw1Stream, RoundTripsSyntheticData) {
  // The sizes 65536 and 65537 sit on a block boundary: the first must end cleanly after two
  // blocks, the second needs a third block for one byte.
  const struct {
    const char* name;
    TBytes plain;
  } cases[] = {
      {"one byte", {0xEE}},
      {"20000 equal bytes", TBytes(20000, 0)},
      {"exactly two blocks", TextLikeBytes(65536)},
      {"one byte into a third block", TextLikeBytes(65537)},
      {"random bytes over several blocks", RandomBytes(100000, 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Unpack(Pack(c.plain)), c.plain);
  }
}

TEST(Rw1Stream, RoundTripsRealDebugFiles) {
  REQUIRE_REAL_FIXTURES();
  for (const std::string& name : RealCodecInputs()) {
    SCOPED_TRACE(name);
    TBytes plain = ReadFileBytes(RealFixturesDir() + name);
    TBytes packed = Pack(plain);
    EXPECT_LT(packed.size(), plain.size());  // text and tables shrink
    EXPECT_EQ(Unpack(packed), plain);
  }
}

TEST(Rw1Stream, EmptySourceIsTheTotalAlone) {
  // No block follows a total of 0, and the decoder takes that as a valid empty result.
  EXPECT_EQ(Pack({}), TBytes(4, 0));
  EXPECT_TRUE(Unpack(TBytes(4, 0)).empty());
}

TEST(Rw1Stream, RandomBlocksAreStoredAndFramedWithTheirSums) {
  TBytes random = RandomBytes(40000, 5);
  uint32_t firstSum = 0, secondSum = 0;
  // Each block has its own sum, starting from 0 again at byte 32768. The flag byte is not part of
  // it.
  for (size_t i = 0; i < random.size(); ++i) (i < 32768 ? firstSum : secondSum) += random[i];
  TBytes first(random.begin(), random.begin() + 32768), second(random.begin() + 32768, random.end());
  TBytes expected = Concat({Le32(40000), Frame(Concat({{0x80}, first}), firstSum),
                            Frame(Concat({{0x80}, second}), secondSum)});
  EXPECT_EQ(Pack(random), expected);
}

TEST(Rw1Stream, CompressesFromTheSourceStartAndDecodesAtTheirPositions) {
  TMemoryStream source(BytesOf("abcdef"));
  // Compression must ignore this position: if it started here, just "ef" would come back. The
  // target, in contrast, is written from its current position, behind "HEAD".
  source.SetPosition(4);
  TMemoryStream packed(BytesOf("HEAD"));
  packed.Seek(0, TSeekOrigin::End);
  CompressStream(&source, &packed);
  // Decoding begins at the source's current position, so it has to be moved back from the end of
  // the written data to just after "HEAD".
  packed.SetPosition(4);
  TMemoryStream plain(BytesOf(">"));
  plain.Seek(0, TSeekOrigin::End);
  DeCompressStream(&packed, &plain);
  EXPECT_EQ(AsText(plain.Buffer()), ">abcdef");
}

TEST(Rw1Stream, NilStreamsAreRefused) {
  TMemoryStream stream;
  // Both functions share one signature and one message, so decompression reports "CompressStream"
  // too.
  for (auto* call : {&CompressStream, &DeCompressStream}) {
    try {
      call(nullptr, &stream);
      FAIL() << "a nil source was accepted";
    } catch (const ECompressionError& e) {
      EXPECT_EQ(e.Message(), "CompressStream got nil TStream");
    }
    EXPECT_THROW(call(&stream, nullptr), ECompressionError);
  }
}

TEST(Rw1Stream, DamagedStreamsFailWithTheirErrors) {
  const TBytes abc = {0x80, 'a', 'b', 'c'};
  // 97 + 98 + 99 = 294; the flag 0x80 in front of the letters is left out.
  const uint32_t abcSum = 'a' + 'b' + 'c';
  // A block must yield exactly what the total still calls for, up to 32768 bytes, or the size test
  // fails. In the oversized case eight runs of 4111 already make 32888, past the block limit
  // although the total of 36000 has room. A malformed block, such as a copy from before its start,
  // is reported as a CRC failure.
  const struct {
    const char* name;
    TBytes packed;
    std::string error;
  } cases[] = {
      {"shorter than the total", {0x03, 0x00}, kTotalSizeError},
      {"negative total", Le32(0xFFFFFFFF), kTotalSizeError},
      {"total beyond what the bytes can hold", Concat({Le32(0x7FFFFFFF), Frame(abc, abcSum)}), kTotalSizeError},
      {"stream ends inside a block", Concat({Le32(3), {4, 0, 0x80, 'a'}}), kTotalSizeError},
      {"short block before the total is reached", Concat({Le32(6), Frame(abc, abcSum)}), kSizeError},
      {"block longer than the total", Concat({Le32(2), Frame(abc, abcSum)}), kSizeError},
      {"block expands beyond 32768",
       Concat({Le32(36000), Frame({0x40, 0xFF, 0xFF, 0, 0x0F, 0xFF, 1, 0, 0x0F, 0xFF, 1, 0, 0x0F, 0xFF, 1,
                                   0, 0x0F, 0xFF, 1, 0, 0x0F, 0xFF, 1, 0, 0x0F, 0xFF, 1, 0, 0x0F, 0xFF, 1,
                                   0, 0x0F, 0xFF, 1, 0, 0x0F, 0xFF, 1},
                                  0)}),
       kSizeError},
      {"wrong sum", Concat({Le32(3), Frame(abc, abcSum + 1)}), kCrcError},
      {"copy from before the block", Concat({Le32(3), Frame({0x40, 0x80, 0x00, 0x00, 0x10}, 0)}), kCrcError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UnpackError(c.packed), c.error);
  }
}

// Every single-byte change of a stream is caught by one of the three tests. Stored blocks
// make this certain: the sum sees any changed byte of their data.
TEST(Rw1Stream, EverySingleByteChangeOfAStoredStreamIsRefused) {
  const TBytes small = Pack(RandomBytes(300, 6));
  const TBytes large = Pack(RandomBytes(32768 + 700, 7));
  // every position of a one-block stream; the framing and a sample of the data of a
  // two-block stream
  std::vector<std::pair<const TBytes*, size_t>> positions;
  for (size_t p = 0; p < small.size(); ++p) positions.push_back({&small, p});
  // Total, length, flag with 32768 data bytes, and check put the second block at offset 32779.
  const size_t secondBlock = 4 + 2 + 32769 + 4;
  // Offsets 0 to 3 are the total, 4 and 5 the block length, 6 the flag. Data runs from 7 to 32774,
  // and the check fills 32775 to 32778.
  for (size_t p : {0, 1, 2, 3, 4, 5, 6, 7, 1000, 32774, 32775, 32776, 32777, 32778})
    positions.push_back({&large, p});
  for (size_t p = secondBlock; p < secondBlock + 3; ++p) positions.push_back({&large, p});
  // Stepping by 37 samples the second block; repeated positions do no harm.
  for (size_t p = secondBlock; p < large.size(); p += 37) positions.push_back({&large, p});
  for (size_t p = large.size() - 4; p < large.size(); ++p) positions.push_back({&large, p});

  for (auto [stream, position] : positions) {
    // The masks flip the lowest bit, the highest bit and all bits. None is 0, so the byte really
    // changes; on the flag 0x80 they give 0x81, 0x00 and 0x7F, all of which mean a compressed
    // block.
    for (uint8_t mask : {0x01, 0x80, 0xFF}) {
      TBytes damaged = *stream;
      damaged[position] ^= mask;
      std::string error = UnpackError(damaged);
      // Which test fires depends on the byte hit, so any of the three will do. An empty message
      // would mean the damage was accepted.
      EXPECT_TRUE(error == kCrcError || error == kSizeError || error == kTotalSizeError)
          << "byte " << position << " of " << stream->size() << " ^ " << int(mask) << ": '" << error << "'";
    }
  }
}

}  // namespace
