// UCL payload: a uint32 little-endian length L, then an NRV2E stream (8-bit bit buffer)
// that expands to exactly L bytes; when L is 0 the data follows as is.
#include "codecs/UclCodec.h"

#include <ucl/ucl.h>

#include "codecs/Compressor.h"
#include "foundation/LittleEndian.h"

namespace {

constexpr size_t kLengthSize = 4;
constexpr int kLevel = 3;  // a fast setting: debug data is packed while the user waits
// The length field and the library's counts are 32-bit.
constexpr size_t kMaxInput = 0x70000000;
// UCL's compressor ends matches early enough that its streams expand at most about 655
// times (measured on long runs of zeros): a larger length field is damage, refused before
// the output is allocated.
constexpr uint64_t kMaxExpansion = 1024;

void EnsureUclReady() {
  static const int status = ucl_init();
  if (status != UCL_E_OK) throw ECompressionError("UCL library could not be initialised");
}

// The library's bound for incompressible input.
size_t WorstCaseSize(size_t n) { return n + n / 8 + 256; }

}  // namespace

bool UclPack(std::span<const uint8_t> data, std::string& out) {
  EnsureUclReady();
  const size_t n = data.size();
  if (n == 0 || n > kMaxInput) return false;
  const size_t start = out.size();
  out.resize(start + kLengthSize + WorstCaseSize(n));
  auto* packed = reinterpret_cast<uint8_t*>(out.data() + start);
  ucl_uint packedLength = static_cast<ucl_uint>(WorstCaseSize(n));
  // The library's prototypes take non-const pointers to input they only read.
  const int status = ucl_nrv2e_99_compress(const_cast<uint8_t*>(data.data()), static_cast<ucl_uint>(n),
                                           packed + kLengthSize, &packedLength, nullptr, kLevel,
                                           nullptr, nullptr);
  if (status != UCL_E_OK || packedLength >= n) {
    out.resize(start);
    return false;
  }
  PutLe32(packed, static_cast<uint32_t>(n));
  out.resize(start + kLengthSize + packedLength);
  return true;
}

std::string UclUnpack(std::span<const uint8_t> payload) {
  EnsureUclReady();
  if (payload.size() < kLengthSize) return {};
  const uint32_t length = GetLe32(payload.data());
  std::span<const uint8_t> stream = payload.subspan(kLengthSize);
  if (length == 0) return std::string(reinterpret_cast<const char*>(stream.data()), stream.size());
  if (length > kMaxInput || stream.size() > kMaxInput) return {};
  if (length > stream.size() * kMaxExpansion) return {};

  std::string result(length, '\0');
  ucl_uint produced = length;
  const int status = ucl_nrv2e_decompress_safe_8(const_cast<uint8_t*>(stream.data()),
                                                 static_cast<ucl_uint>(stream.size()),
                                                 reinterpret_cast<uint8_t*>(result.data()),
                                                 &produced, nullptr);
  if (status != UCL_E_OK || produced != length) return {};
  return result;
}
