// SLZ stream, numbers little-endian:
//   length  uint16; when its top bit is set, its low 15 bits plus the next uint16 shifted
//           left by 15 (up to 2^31 - 1). 0 means no data.
//   groups  a uint32 control word, then up to 32 items from its least significant bit up:
//           0 is a literal byte; 1 is a uint16 token t copying (t & 15) + 2 bytes, or e + 18
//           when t & 15 is 0 and one more byte e follows, from the output position held in
//           slot t >> 4 of the match table.
// The table is never stored: the decoder files positions exactly as the compressor did,
// position p in slot ((v >> 12) ^ v) & 4095 of the 24-bit value v of the 3 bytes at p.
#include "codecs/SlzDecoder.h"

#include <array>

#include "codecs/Compressor.h"
#include "foundation/LittleEndian.h"

namespace {

constexpr size_t kSlots = 4096;
constexpr unsigned kItemsPerGroup = 32;
constexpr size_t kShortLengthBias = 2;
constexpr size_t kLongLengthBias = 18;
// The longest match, 273 bytes, takes 3 bytes of input: a longer header length is damage,
// refused before the output is allocated.
constexpr uint64_t kMaxExpansion = 91;

[[noreturn]] void Fail() { throw ECompressionError("SLZ decompression failed"); }

class TSlzMatchTable {
 public:
  TSlzMatchTable() { slots_.fill(0); }
  // p must have 3 bytes of output behind it.
  void File(const uint8_t* output, size_t p) {
    const uint32_t v = output[p] | uint32_t{output[p + 1]} << 8 | uint32_t{output[p + 2]} << 16;
    slots_[((v >> 12) ^ v) & (kSlots - 1)] = p;
  }
  size_t operator[](size_t slot) const { return slots_[slot]; }

 private:
  std::array<size_t, kSlots> slots_;
};

}  // namespace

std::string SlzDecode(std::span<const uint8_t> stream) {
  const uint8_t* in = stream.data();
  const uint8_t* const inEnd = in + stream.size();
  if (inEnd - in < 2) Fail();
  uint64_t length = GetLe16(in);
  in += 2;
  if (length & 0x8000) {
    if (inEnd - in < 2) Fail();
    length = (length & 0x7FFF) + (uint64_t{GetLe16(in)} << 15);
    in += 2;
  }
  if (length == 0) return {};
  if (length > static_cast<uint64_t>(inEnd - in) * kMaxExpansion) Fail();

  std::string result(static_cast<size_t>(length), '\0');
  uint8_t* const out = reinterpret_cast<uint8_t*>(result.data());
  const size_t outLength = result.size();
  TSlzMatchTable table;
  size_t w = 0;
  int64_t h = -1;  // the last position filed
  while (in < inEnd) {
    if (inEnd - in < 4) Fail();
    uint32_t control = GetLe32(in);
    in += 4;
    for (unsigned k = 0; k < kItemsPerGroup && in < inEnd; ++k, control >>= 1) {
      if ((control & 1) == 0) {
        if (w == outLength) Fail();
        out[w] = *in++;
        if (h < static_cast<int64_t>(w) - 2) table.File(out, static_cast<size_t>(++h));
        ++w;
        continue;
      }
      if (inEnd - in < 2) Fail();
      const uint32_t token = GetLe16(in);
      in += 2;
      size_t count = (token & 15) + kShortLengthBias;
      if ((token & 15) == 0) {
        if (in == inEnd) Fail();
        count = *in++ + kLongLengthBias;
      }
      const size_t from = table[token >> 4];
      if (from >= w || outLength - w < count) Fail();
      for (size_t j = 0; j < count; ++j) out[w + j] = out[from + j];
      // Positions inside the match are never filed, as by the compressor.
      for (size_t p = static_cast<size_t>(h + 1); p <= w; ++p) table.File(out, p);
      h = static_cast<int64_t>(w + count) - 1;
      w += count;
    }
  }
  if (w != outLength) Fail();
  return result;
}
