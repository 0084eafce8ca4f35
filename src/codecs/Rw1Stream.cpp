// RW1 block stream, all numbers little-endian:
//   total   int32    bytes of the whole uncompressed data
//   then per block:
//     length  uint16   size n of the compressed block
//     block   n bytes  an LZRW1/KH block
//     check   uint32   wrapping sum of the block's uncompressed bytes
// Every block but the last expands to exactly 32768 bytes.
#include <algorithm>
#include <limits>
#include <vector>

#include "codecs/LzrwKh.h"
#include "codecs/Rw1Stream.h"
#include "foundation/LittleEndian.h"

namespace {

const char* const kNilStream = "CompressStream got nil TStream";
const char* const kTotalSizeError = "DeCompressStream : data corrupt, failed total size test !";
const char* const kSizeError = "DeCompressStream : data corrupt, failed size test !";
const char* const kCrcError = "DeCompressStream : data corrupt, failed CRC test !";

constexpr size_t kLengthSize = 2;
constexpr size_t kCheckSize = 4;
constexpr size_t kMaxPackedBlock = std::numeric_limits<uint16_t>::max();

// The densest block (eight runs of 4111 bytes, 35 bytes with its flag and control word,
// 41 with its framing) expands 32768 / 41 < 800 times: a larger total is damage, and is
// refused before anything is reserved for it.
constexpr int64_t kMaxExpansion = 800;

uint32_t ByteSum(std::span<const uint8_t> bytes) {
  uint32_t sum = 0;
  for (uint8_t b : bytes) sum += b;
  return sum;
}

// The stream ending before its total is reached is a damaged total like any other.
void ReadExactly(TStream& source, uint8_t* buffer, size_t count) {
  if (source.Read(buffer, count) != count) throw ECompressionError(kTotalSizeError);
}

}  // namespace

void CompressStream(TStream* source, TStream* dest) {
  if (source == nullptr || dest == nullptr) throw ECompressionError(kNilStream);
  source->SetPosition(0);
  const int64_t size = source->Size();
  if (size > std::numeric_limits<int32_t>::max())
    throw ECompressionError("CompressStream : data too large for a block stream (2 GB at most)");

  uint8_t total[4];
  PutLe32(total, static_cast<uint32_t>(size));
  dest->WriteBuffer(total, sizeof total);

  // One buffer holds a block with its framing, so each block is a single write.
  std::vector<uint8_t> plain(kLzrwKhMaxBlock);
  std::vector<uint8_t> framed(kLengthSize + LzrwKhCompressBound(kLzrwKhMaxBlock) + kCheckSize);
  for (int64_t left = size; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(left, kLzrwKhMaxBlock));
    source->ReadBuffer(plain.data(), n);
    std::span<const uint8_t> block(plain.data(), n);
    const size_t packed = LzrwKhCompress(block, std::span(framed).subspan(kLengthSize));
    PutLe16(framed.data(), static_cast<uint16_t>(packed));
    PutLe32(framed.data() + kLengthSize + packed, ByteSum(block));
    dest->WriteBuffer(framed.data(), kLengthSize + packed + kCheckSize);
    left -= static_cast<int64_t>(n);
  }
}

void DeCompressStream(TStream* source, TStream* dest) {
  if (source == nullptr || dest == nullptr) throw ECompressionError(kNilStream);
  uint8_t header[4];
  ReadExactly(*source, header, sizeof header);
  const int64_t total = static_cast<int32_t>(GetLe32(header));
  if (total < 0) throw ECompressionError(kTotalSizeError);
  if (total == 0) return;
  const int64_t remaining = source->Size() - source->Position();
  if (total > remaining * kMaxExpansion) throw ECompressionError(kTotalSizeError);
  if (auto* memory = dynamic_cast<TMemoryStream*>(dest))
    memory->Buffer().reserve(static_cast<size_t>(memory->Position() + total));

  std::vector<uint8_t> packed(kMaxPackedBlock + kCheckSize);
  std::vector<uint8_t> plain(kLzrwKhMaxBlock);
  for (int64_t left = total; left > 0;) {
    uint8_t length[kLengthSize];
    ReadExactly(*source, length, sizeof length);
    const size_t n = GetLe16(length);
    ReadExactly(*source, packed.data(), n + kCheckSize);

    const TLzrwKhResult result = LzrwKhDecompress(std::span(packed.data(), n), plain);
    // A block that cannot be decoded fails like one that decodes to the wrong bytes.
    if (result.Status == TLzrwKhStatus::Malformed) throw ECompressionError(kCrcError);
    if (result.Status == TLzrwKhStatus::TooLong) throw ECompressionError(kSizeError);
    // Only the last block may be short, and it must end exactly at the total.
    const int64_t expected = std::min<int64_t>(left, kLzrwKhMaxBlock);
    if (static_cast<int64_t>(result.Length) != expected) throw ECompressionError(kSizeError);
    std::span<const uint8_t> bytes(plain.data(), result.Length);
    if (ByteSum(bytes) != GetLe32(packed.data() + n)) throw ECompressionError(kCrcError);

    dest->WriteBuffer(bytes.data(), bytes.size());
    left -= expected;
  }
}
