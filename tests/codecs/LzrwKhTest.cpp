/*
 * Checks the codec for single blocks, which works from one caller-supplied buffer into another. A
 * block is a flag byte followed either by stored bytes (flag 0x80) or by 16-bit control words,
 * each governing up to 16 items. A control bit, taken from the highest down, tells a literal from
 * a copy or run item. Round trips cover the compressor and decoder together, while exact byte
 * sequences pin the format itself, and damaged blocks check that errors come back as a status.
 */
#include <gtest/gtest.h>

#include "codecs/LzrwKh.h"
#include "CodecTestData.h"

namespace {

// The buffer must have its worst-case size before the call, since the compressor writes into it;
// the returned length then trims it.
TBytes Compress(const TBytes& plain) {
  TBytes block(LzrwKhCompressBound(plain.size()));
  block.resize(LzrwKhCompress(plain, block));
  return block;
}

// Bytes is empty unless Status is Ok, so partial output of a failed block is not exposed.
struct TDecoded {
  TLzrwKhStatus Status;
  TBytes Bytes;
};

// The size of out is the room the decoder may fill, so a small capacity is how the tests provoke
// TooLong.
TDecoded Decompress(const TBytes& block, size_t capacity = kLzrwKhMaxBlock) {
  TBytes out(capacity);
  TLzrwKhResult result = LzrwKhDecompress(block, out);
  out.resize(result.Status == TLzrwKhStatus::Ok ? result.Length : 0);
  return {result.Status, out};
}

TBytes Concat(TBytes a, const TBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(LzrwKhBlock, RoundTripsEveryKindOfBlock) {
  // The far-edge case puts the second "0123456789" 10 + 4085 = 4095 bytes after the first, the
  // largest distance that fits in 12 bits.
  const struct {
    const char* name;
    TBytes plain;
  } cases[] = {
      {"empty", {}},
      {"one byte", {42}},
      {"three bytes, too short to match", BytesOf("aaa")},
      {"repeats closer than a match is long", BytesOf("abcabcabcabcabcabcabcabc")},
      {"run of exactly 15, one short of a run item", TBytes(15, 7)},
      {"run of exactly 16", TBytes(16, 7)},
      {"20000 equal bytes", TBytes(20000, 'x')},
      {"a full block of zeros", TBytes(kLzrwKhMaxBlock, 0)},
      {"a full block of random bytes", RandomBytes(kLzrwKhMaxBlock, 1)},
      {"a full block of text", TextLikeBytes(kLzrwKhMaxBlock)},
      {"runs inside text", Concat(Concat(TextLikeBytes(5000), TBytes(9000, ' ')), TextLikeBytes(3000))},
      {"a match at the window's far edge", Concat(Concat(BytesOf("0123456789"), RandomBytes(4085, 2)),
                                                  BytesOf("0123456789"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBytes block = Compress(c.plain);
    // Storing the data costs one flag byte, which caps the growth.
    EXPECT_LE(block.size(), c.plain.size() + 1);
    TDecoded decoded = Decompress(block);
    ASSERT_EQ(decoded.Status, TLzrwKhStatus::Ok);
    EXPECT_EQ(decoded.Bytes, c.plain);
  }
}

TEST(LzrwKhBlock, RunsOfEqualBytesBecomeRunItemsOfAtMost4096) {
  // 20000 = 4 x 4096 + 3616: five run items under one control word.
  TBytes expected = {0x40, 0xF8, 0x00};
  // A run item stores its length less 16 in 12 bits: 0x0FF0 is 4080, and 4080 + 16 = 4096. The
  // control word 0xF800 has its top five bits set, one for each run.
  for (int k = 0; k < 4; ++k) expected.insert(expected.end(), {0x00, 0x0F, 0xF0, 'x'});
  // 0x0E10 is 3600, and 3600 + 16 = 3616, the remainder.
  expected.insert(expected.end(), {0x00, 0x0E, 0x10, 'x'});
  EXPECT_EQ(Compress(TBytes(20000, 'x')), expected);
}

TEST(LzrwKhBlock, IncompressibleBlocksAreStoredWithTheirFlag) {
  TBytes random = RandomBytes(1000, 3);
  TBytes block = Compress(random);
  ASSERT_EQ(block.size(), 1001u);
  EXPECT_EQ(block[0], 0x80);
  EXPECT_EQ(TBytes(block.begin() + 1, block.end()), random);
  EXPECT_EQ(Compress({}), TBytes{0x80});  // nothing to compress: the flag alone
}

TEST(LzrwKhBlock, DecodesHandMadeItems) {
  // A copy item holds a 12-bit distance and then the length less 3 in four bits: 00 17 is distance
  // 1, length 7 + 3 = 10. Distance 0 marks a run instead, whose count takes the remaining four
  // bits and the next byte. An overlapping copy has to go byte by byte from the front, as it reads
  // what it has just written.
  const struct {
    const char* name;
    TBytes block;
    TBytes plain;
  } cases[] = {
      {"no bytes", {}, {}},
      {"a flag alone", {0x40}, {}},
      {"stored", {0x80, 1, 2, 3}, {1, 2, 3}},
      // literal 'a', then distance 1 length 10 repeats it
      {"overlapping copy", {0x40, 0x40, 0x00, 'a', 0x00, 0x17}, TBytes(11, 'a')},
      // the longest run the format holds, beyond what the compressor writes
      {"run of 4111", {0x40, 0x80, 0x00, 0x00, 0x0F, 0xFF, 'z'}, TBytes(4111, 'z')},
      // any flag but 0x80 means compressed
      {"flag 0x00", {0x00, 0x00, 0x00, 'o', 'k'}, BytesOf("ok")},
      // copy from the very first byte
      {"copy from the start", {0x40, 0x10, 0x00, 'a', 'b', 'c', 0x00, 0x30}, BytesOf("abcabc")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDecoded decoded = Decompress(c.block);
    ASSERT_EQ(decoded.Status, TLzrwKhStatus::Ok);
    EXPECT_EQ(decoded.Bytes, c.plain);
  }
}

TEST(LzrwKhBlock, RefusesBlocksThatReachOutsideTheirBuffers) {
  // Malformed means the block itself is broken, so those cases get ample room: 5000 for a run of
  // 4111. The TooLong cases hold valid items with room for one byte less than they produce, such
  // as 4110 for that run.
  const struct {
    const char* name;
    TBytes block;
    size_t capacity;
    TLzrwKhStatus status;
  } cases[] = {
      {"copy from before the output", {0x40, 0x40, 0x00, 'a', 0x00, 0x20}, 100, TLzrwKhStatus::Malformed},
      {"copy from an empty output", {0x40, 0x80, 0x00, 0x00, 0x10}, 100, TLzrwKhStatus::Malformed},
      {"copy item cut short", {0x40, 0x40, 0x00, 'a', 0x00}, 100, TLzrwKhStatus::Malformed},
      {"run item cut short", {0x40, 0x80, 0x00, 0x00, 0x0F, 0xFF}, 5000, TLzrwKhStatus::Malformed},
      {"control word cut short", {0x40, 0x00}, 100, TLzrwKhStatus::Malformed},
      {"run longer than the room", {0x40, 0x80, 0x00, 0x00, 0x0F, 0xFF, 'z'}, 4110, TLzrwKhStatus::TooLong},
      {"copy longer than the room", {0x40, 0x40, 0x00, 'a', 0x00, 0x17}, 10, TLzrwKhStatus::TooLong},
      {"literals past the room", {0x40, 0x00, 0x00, 'a', 'b', 'c'}, 2, TLzrwKhStatus::TooLong},
      {"sixteen literals past the room", Concat({0x40, 0x00, 0x00}, TBytes(16, 'q')), 15,
       TLzrwKhStatus::TooLong},
      {"stored block past the room", {0x80, 1, 2, 3}, 2, TLzrwKhStatus::TooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decompress(c.block, c.capacity).Status, c.status);
  }
}

}  // namespace
