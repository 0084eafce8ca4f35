// String container, as stored in ".zjdbg" files and "ZJDBG" resources: a 3-byte ASCII
// method tag and its payload, the whole scrambled (see ScrambleBytes). Empty data is an
// empty container, with no tag.
//   "RAW"  the data as is
//   "UCL"  see UclCodec.cpp
//   "RW1"  an RW1 block stream (see Rw1Stream.cpp)
//   "SLZ"  an SLZ stream (see SlzDecoder.cpp)
#include "codecs/Compressor.h"

#include <span>

#include "codecs/SlzDecoder.h"
#include "codecs/UclCodec.h"

namespace {

constexpr size_t kTagLength = 3;
constexpr std::string_view kRawTag = "RAW";
constexpr std::string_view kUclTag = "UCL";
constexpr std::string_view kRw1Tag = "RW1";
constexpr std::string_view kSlzTag = "SLZ";
// Smaller data is stored as is, and so is data that packing does not shrink by more.
constexpr size_t kMinGain = 16;

std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string Rw1Decode(std::string_view payload) {
  TReadOnlyMemoryStream source(AsBytes(payload));
  TMemoryStream dest;
  DeCompressStream(&source, &dest);
  return std::string(reinterpret_cast<const char*>(dest.Memory()), dest.Bytes().size());
}

}  // namespace

void ScrambleBytes(std::string& bytes, uint8_t start) {
  if (start == 0) return;
  auto* p = reinterpret_cast<uint8_t*>(bytes.data());
  for (size_t i = 0; i < bytes.size(); ++i) p[i] ^= static_cast<uint8_t>(start + i);
}

std::string CompressString(std::string_view data, uint8_t scrambleStart) {
  if (data.empty()) return {};
  std::string result(kUclTag);
  if (data.size() < kMinGain || !UclPack(AsBytes(data), result) ||
      result.size() - kTagLength + kMinGain >= data.size()) {
    result.assign(kRawTag);
    result.append(data);
  }
  ScrambleBytes(result, scrambleStart);
  return result;
}

std::string DeCompressString(std::string_view data, uint8_t scrambleStart) {
  if (data.empty()) return {};
  std::string clear;
  if (scrambleStart != 0) {
    clear.assign(data);
    ScrambleBytes(clear, scrambleStart);
    data = clear;
  }
  if (data.size() < kTagLength) throw ECompressionError("DeCompressString : invalid data.");

  const std::string_view tag = data.substr(0, kTagLength);
  const std::string_view payload = data.substr(kTagLength);
  if (tag == kRawTag) {
    if (clear.empty()) return std::string(payload);
    clear.erase(0, kTagLength);
    return clear;
  }
  if (tag == kUclTag) {
    std::string result = UclUnpack(AsBytes(payload));
    if (result.empty()) throw ECompressionError("UCL decompression failed");
    return result;
  }
  if (tag == kRw1Tag) return Rw1Decode(payload);
  if (tag == kSlzTag) return SlzDecode(AsBytes(payload));
  throw ECompressionError("DeCompressString : unknown compression.");
}
