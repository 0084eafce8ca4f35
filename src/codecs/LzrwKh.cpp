// Block layout: one flag byte, 0x80 when the rest is the block stored as is; otherwise
// (the compressor writes 0x40) groups of a 16-bit control word, high byte first, and up to
// 16 items taken from its most significant bit down. A 0 bit is a literal byte. A 1 bit is
// an item b0 b1 with distance (b0 << 4) | (b1 >> 4): a non-zero distance copies
// (b1 & 15) + 3 bytes from that far back in the output, byte by byte so that an overlap
// repeats bytes; distance 0 is a run b0 b1 b2 b3 of ((b1 & 15) << 8 | b2) + 16 copies of
// b3. Unused bits of the last control word are 0. A block of 0 or 1 bytes holds nothing.
#include "codecs/LzrwKh.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/Exceptions.h"

namespace {

constexpr uint8_t kStoredFlag = 0x80;
constexpr uint8_t kCompressedFlag = 0x40;
constexpr unsigned kItemsPerGroup = 16;
constexpr size_t kWindow = 4096;
constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 18;
constexpr size_t kMinRun = 16;
constexpr size_t kMaxRun = 4096;  // the format allows 4111; the compressor stops at 4096

constexpr size_t kHashSize = 4096;
constexpr uint16_t kNoPosition = 0xFFFF;  // blocks are at most 32768 bytes long

unsigned HashOf(const uint8_t* p) {
  uint32_t v = (((uint32_t{p[0]} << 4) ^ p[1]) << 4) ^ p[2];
  return ((v * 40543u) >> 4) & (kHashSize - 1);
}

// Writes a group's control word into the two bytes reserved for it.
void StoreControl(uint8_t* at, unsigned control) {
  at[0] = static_cast<uint8_t>(control >> 8);
  at[1] = static_cast<uint8_t>(control);
}

}  // namespace

size_t LzrwKhCompress(std::span<const uint8_t> source, std::span<uint8_t> dest) {
  const size_t n = source.size();
  TARVIX_ASSERT(n <= kLzrwKhMaxBlock && dest.size() >= LzrwKhCompressBound(n));
  const uint8_t* src = source.data();
  uint8_t* out = dest.data();

  // Each call has its own table, so blocks compress in parallel without a lock.
  std::array<uint16_t, kHashSize> table;
  table.fill(kNoPosition);

  size_t o = 0;
  out[o++] = kCompressedFlag;
  size_t controlAt = o;
  o += 2;
  unsigned control = 0;
  unsigned items = 0;
  size_t i = 0;
  while (i < n && o <= n) {
    if (items == kItemsPerGroup) {
      StoreControl(out + controlAt, control);
      controlAt = o;
      o += 2;
      control = 0;
      items = 0;
    }
    control <<= 1;
    ++items;
    const size_t left = n - i;
    const uint8_t current = src[i];

    const size_t runLimit = std::min(left, kMaxRun);
    size_t run = 1;
    while (run < runLimit && src[i + run] == current) ++run;
    if (run >= kMinRun) {
      const size_t extra = run - kMinRun;
      out[o++] = 0;
      out[o++] = static_cast<uint8_t>(extra >> 8);
      out[o++] = static_cast<uint8_t>(extra);
      out[o++] = current;
      control |= 1;
      i += run;
      continue;
    }

    // A match may not reach the last byte, so with fewer than four bytes left there is
    // nothing to find (and no three bytes to hash beyond the end).
    size_t length = 0;
    size_t distance = 0;
    if (left > kMinMatch) {
      const unsigned h = HashOf(src + i);
      const uint16_t candidate = table[h];
      table[h] = static_cast<uint16_t>(i);
      if (candidate != kNoPosition && i - candidate < kWindow) {
        distance = i - candidate;
        const size_t limit = std::min(kMaxMatch, left - 1);
        while (length < limit && src[candidate + length] == src[i + length]) ++length;
      }
    }
    if (length >= kMinMatch) {
      out[o++] = static_cast<uint8_t>(distance >> 4);
      out[o++] = static_cast<uint8_t>((distance & 15) << 4 | (length - kMinMatch));
      control |= 1;
      i += length;
    } else {
      out[o++] = current;
      ++i;
    }
  }
  StoreControl(out + controlAt, control << (kItemsPerGroup - items));

  if (o > n) {
    out[0] = kStoredFlag;
    if (n != 0) std::memcpy(out + 1, src, n);
    return n + 1;
  }
  return o;
}

TLzrwKhResult LzrwKhDecompress(std::span<const uint8_t> block, std::span<uint8_t> dest) {
  if (block.size() <= 1) return {TLzrwKhStatus::Ok, 0};
  const uint8_t* in = block.data() + 1;
  const uint8_t* const inEnd = block.data() + block.size();
  uint8_t* const outStart = dest.data();
  uint8_t* const outEnd = outStart + dest.size();

  if (block[0] == kStoredFlag) {
    const size_t n = block.size() - 1;
    if (n > dest.size()) return {TLzrwKhStatus::TooLong, 0};
    std::memcpy(outStart, in, n);
    return {TLzrwKhStatus::Ok, n};
  }

  uint8_t* out = outStart;
  while (in < inEnd) {
    if (inEnd - in < 2) return {TLzrwKhStatus::Malformed, 0};
    unsigned control = unsigned{in[0]} << 8 | in[1];
    in += 2;
    // Sixteen literals in a row: the common case of text that does not repeat.
    if (control == 0 && inEnd - in >= static_cast<ptrdiff_t>(kItemsPerGroup)) {
      if (outEnd - out < static_cast<ptrdiff_t>(kItemsPerGroup)) return {TLzrwKhStatus::TooLong, 0};
      std::memcpy(out, in, kItemsPerGroup);
      in += kItemsPerGroup;
      out += kItemsPerGroup;
      continue;
    }
    for (unsigned k = 0; k < kItemsPerGroup && in < inEnd; ++k, control <<= 1) {
      if ((control & 0x8000) == 0) {
        if (out == outEnd) return {TLzrwKhStatus::TooLong, 0};
        *out++ = *in++;
        continue;
      }
      if (inEnd - in < 2) return {TLzrwKhStatus::Malformed, 0};
      const size_t distance = size_t{in[0]} << 4 | in[1] >> 4;
      if (distance == 0) {
        if (inEnd - in < 4) return {TLzrwKhStatus::Malformed, 0};
        const size_t count = (size_t{in[1] & 15u} << 8 | in[2]) + kMinRun;
        if (static_cast<size_t>(outEnd - out) < count) return {TLzrwKhStatus::TooLong, 0};
        std::memset(out, in[3], count);
        out += count;
        in += 4;
        continue;
      }
      const size_t count = (in[1] & 15u) + kMinMatch;
      if (distance > static_cast<size_t>(out - outStart)) return {TLzrwKhStatus::Malformed, 0};
      if (static_cast<size_t>(outEnd - out) < count) return {TLzrwKhStatus::TooLong, 0};
      const uint8_t* from = out - distance;
      for (size_t j = 0; j < count; ++j) out[j] = from[j];
      out += count;
      in += 2;
    }
  }
  return {TLzrwKhStatus::Ok, static_cast<size_t>(out - outStart)};
}
