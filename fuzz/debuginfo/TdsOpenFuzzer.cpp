// Any bytes as the ".tds" file beside a Borland image without TD32 of its own: the data is
// tested, parsed with its segments placed through the image, and looked up within bounds.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "debuginfo/PeImage.h"
#include "foundation/Exceptions.h"
#include "Td32Builder.h"
#include "Td32Checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> kImage = DelphiLikeImage().Borland().Build();
  try {
    TPeBorTD32Image image;
    image.SetTdsBytes(std::span<const uint8_t>(data, size));
    image.LoadFromBytes(kImage);
    if (image.IsTD32DebugPresent() != IsTD32DebugInfoValid({data, size})) __builtin_trap();
    if (const TTD32InfoScanner* scanner = image.TD32Scanner()) CheckTd32Scanner(*scanner, data, size);
  } catch (const EAssertionFailed&) {
    // A directory whose entry size is not 12.
  }
  return 0;
}
