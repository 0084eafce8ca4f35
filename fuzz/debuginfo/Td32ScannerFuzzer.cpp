// Any bytes as TD32 data, given a valid signature and trailer so that the parser goes past the
// validity test: the scanner stays inside the data and its index answers as the walk does.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Td32Checks.h"
#include "foundation/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() >= 4) bytes[0] = 'F', bytes[1] = 'B', bytes[2] = '0', bytes[3] = '9';
  uint32_t total = static_cast<uint32_t>(bytes.size() + 8);
  bytes.insert(bytes.end(), {'F', 'B', '0', '9', uint8_t(total), uint8_t(total >> 8), uint8_t(total >> 16),
                             uint8_t(total >> 24)});
  try {
    TTD32InfoScanner scanner(bytes, TTD32SegmentMap({0x1000, 0x21000, 0x22000}));
    CheckTd32Scanner(scanner, data, size);
  } catch (const EAssertionFailed&) {
    // A directory whose entry size is not 12.
  }
  return 0;
}
