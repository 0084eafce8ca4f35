// SLZ streams from arbitrary bytes: an error or exactly the length the header gives.
#include <cstdint>
#include <cstdlib>

#include "codecs/Compressor.h"
#include "codecs/SlzDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string plain;
  try {
    plain = SlzDecode({data, size});
  } catch (const ECompressionError&) {
    return 0;
  }
  if (size < 2) std::abort();
  size_t length = data[0] | data[1] << 8;
  if (length & 0x8000) length = (length & 0x7FFF) + (size_t{data[2]} | size_t{data[3]} << 8) * 0x8000;
  if (plain.size() != length) std::abort();
  return 0;
}
