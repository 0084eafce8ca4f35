/*
 * Checks the SLZ decoder against hand-made streams, against streams from a small writer defined
 * here, and against damaged ones. SLZ matches name a slot in a table of earlier positions instead
 * of a distance, so writer and decoder must update that table at the same moments. The hand-made
 * streams pin the format without the writer, which matters because a mistake shared by both sides
 * would still round-trip.
 */
#include <gtest/gtest.h>

#include <array>

#include "codecs/Compressor.h"
#include "codecs/SlzDecoder.h"
#include "CodecTestData.h"
#include "foundation/Streams.h"
#include "TestSupport.h"

namespace {

// A greedy SLZ writer for the tests: the program itself never writes SLZ. It keeps the
// match table exactly as the decoder rebuilds it, so what it writes must decode.
class TSlzTestWriter {
 public:
  static TBytes Write(const TBytes& data) { return TSlzTestWriter(data).out_; }

 private:
  explicit TSlzTestWriter(const TBytes& data) : data_(data) {
    const size_t n = data.size();
    // Sizes up to 32767 take two bytes. Larger ones set the top bit over the low 15 bits and put
    // the rest in two more: 40000 gives 0x9C40, then 1.
    if (n < 0x8000) {
      Put16(n);
    } else {
      Put16((n & 0x7FFF) | 0x8000);
      Put16(n >> 15);
    }
    slots_.fill(0);
    while (w_ < n) {
      size_t length = 0;
      unsigned slot = 0;
      // A slot is computed from three bytes, so the last one or two bytes of the data become
      // literals unless a match covers them.
      if (n - w_ >= 3) {
        slot = SlotAt(w_);
        const size_t from = slots_[slot];
        // An unused slot holds 0, so the bytes are compared before anything is trusted, and from <
        // w_ stops position 0 from matching itself. The match may run past w_ into its own output.
        // 273 is the longest length a token holds, 18 + 255.
        while (from < w_ && length < 273 && w_ + length < n && data_[from + length] == data_[w_ + length])
          ++length;
      }
      if (length >= 3) {
        Item(true);
        // The low four bits hold the length less 2, so 3 to 17 become 1 to 15. The value 0 is left
        // free to announce a further byte with the length less 18.
        if (length <= 17) {
          Put16(slot << 4 | (length - 2));
        } else {
          Put16(slot << 4);
          out_.push_back(uint8_t(length - 18));
        }
        // Pending positions are entered only after the token's slot was looked up, up to and
        // including the match start. Moving h_ to the match's last byte then skips the positions
        // inside it.
        for (size_t p = size_t(h_ + 1); p <= w_; ++p) slots_[SlotAt(p)] = p;
        h_ = int64_t(w_ + length) - 1;
        w_ += length;
      } else {
        Item(false);
        out_.push_back(data_[w_]);
        // A position can be entered once its three bytes are in the output, hence the lag of two.
        // After literals at 0, 1 and 2, position 0 goes in.
        if (h_ < int64_t(w_) - 2) ++h_, slots_[SlotAt(size_t(h_))] = size_t(h_);
        ++w_;
      }
    }
  }

  // Needs p + 2 inside the data. For "abc", v is 0x636261, and 0x636 ^ 0x261 gives slot 0x457.
  unsigned SlotAt(size_t p) const {
    const uint32_t v = data_[p] | data_[p + 1] << 8 | data_[p + 2] << 16;
    return ((v >> 12) ^ v) & 4095;
  }
  void Put16(size_t v) { out_.insert(out_.end(), {uint8_t(v), uint8_t(v >> 8)}); }
  // Starts a new control word every 32 items and sets the item's bit in the current one.
  void Item(bool match) {
    // Must run before the item's own bytes are appended, so that a new control word lands in front
    // of them. Its place is kept as an index, since out_ may reallocate as it grows.
    if (items_ % 32 == 0) {
      control_ = out_.size();
      out_.insert(out_.end(), 4, 0);
    }
    // Bits fill from the lowest up: a match after four literals sets 0x10 in the first byte.
    if (match) out_[control_ + (items_ % 32) / 8] |= uint8_t(1 << (items_ % 8));
    ++items_;
  }

  const TBytes& data_;
  TBytes out_;
  std::array<size_t, 4096> slots_;
  size_t w_ = 0;
  // The last position handled for the table; signed because it starts before the first byte.
  int64_t h_ = -1;
  size_t control_ = 0;
  size_t items_ = 0;
};

TBytes Decode(const TBytes& stream) { return BytesOf(SlzDecode(stream)); }

TEST(SlzDecoder, DecodesHandMadeStreams) {
  // The token bytes 76 45 read as 0x4576: slot 0x457 and 6 + 2 = 8 bytes, which with the four
  // literals make the stated 12.
  const struct {
    const char* name;
    TBytes stream;
    TBytes plain;
  } cases[] = {
      {"length 0", {0x00, 0x00}, {}},
      {"literals only", {0x03, 0x00, 0, 0, 0, 0, 'a', 'b', 'c'}, BytesOf("abc")},
      // four literals, then 8 bytes from the slot of "abc" (0x457), overlapping the output
      {"short match", {0x0C, 0x00, 0x10, 0, 0, 0, 'a', 'b', 'c', 'd', 0x76, 0x45}, BytesOf("abcdabcdabcd")},
      // three literals, then 79 + 18 bytes from the slot of "aaa" (0x777)
      {"long match", {0x64, 0x00, 0x08, 0, 0, 0, 'a', 'a', 'a', 0x70, 0x77, 79}, TBytes(100, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.stream), c.plain);
  }
}

TEST(SlzDecoder, RoundTripsWrittenStreams) {
  const struct {
    const char* name;
    TBytes plain;
  } cases[] = {
      {"one byte", {9}},
      {"random", RandomBytes(5000, 8)},
      {"text", TextLikeBytes(100000)},
      {"zeros beyond the short length header", TBytes(70000, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(TSlzTestWriter::Write(c.plain)), c.plain);
  }
}

TEST(SlzDecoder, LengthsAbove32767TakeTheLongHeader) {
  TBytes stream = TSlzTestWriter::Write(TBytes(40000, 'z'));
  EXPECT_EQ(TBytes(stream.begin(), stream.begin() + 4), (TBytes{0x40, 0x9C, 0x01, 0x00}));
  EXPECT_EQ(Decode(stream), TBytes(40000, 'z'));
}

TEST(SlzDecoder, RoundTripsARealMap) {
  REQUIRE_REAL_FIXTURES();
  TBytes map = ReadFileBytes(RealFixturesDir() + "delphi7-package/dbxoodbc70.map");
  EXPECT_EQ(Decode(TSlzTestWriter::Write(map)), map);
}

TEST(SlzDecoder, RefusesDamagedStreams) {
  // The stated length must be met exactly: three literals are refused for a length of 2 as well as
  // for 5. In the last case 3 + 97 = 100 bytes would overrun a length of 50.
  const struct {
    const char* name;
    TBytes stream;
  } cases[] = {
      {"no header", {}},
      {"half a header", {0x03}},
      {"long header cut short", {0x00, 0x80}},
      {"length beyond what the bytes can hold", {0xFF, 0x7F, 0, 0, 0, 0, 'a'}},
      {"control word cut short", {0x03, 0x00, 0, 0}},
      {"match before any output", {0x03, 0x00, 0x01, 0, 0, 0, 0x76, 0x45}},
      {"more literals than the length", {0x02, 0x00, 0, 0, 0, 0, 'a', 'b', 'c'}},
      {"fewer bytes than the length", {0x05, 0x00, 0, 0, 0, 0, 'a', 'b', 'c'}},
      {"token cut short", {0x0C, 0x00, 0x10, 0, 0, 0, 'a', 'b', 'c', 'd', 0x76}},
      {"long length byte missing", {0x64, 0x00, 0x08, 0, 0, 0, 'a', 'a', 'a', 0x70, 0x77}},
      {"match longer than the room", {0x32, 0x00, 0x08, 0, 0, 0, 'a', 'a', 'a', 0x70, 0x77, 79}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      SlzDecode(c.stream);
      // Unlike FAIL, this does not leave the test, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const ECompressionError& e) {
      EXPECT_STREQ(e.what(), "SLZ decompression failed");
    }
  }
}

}  // namespace
