// Any bytes as a PE file: headers, sections, debug directory, resources and the TD32 data the
// image announces are all read within the bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "debuginfo/PeImage.h"
#include "foundation/Exceptions.h"
#include "Td32Checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    TPeBorTD32Image image(false);
    image.LoadFromBytes(std::span<const uint8_t>(data, size));
    if (!image.IsLoaded()) return 0;
    unsigned sum = 0;
    for (const TPeSection& s : image.Sections()) {
      image.RvaToFileOffset(s.Header.VirtualAddress);
      for (uint8_t b : image.RvaToBytes(s.Header.VirtualAddress, 16)) sum += b;
    }
    for (const TPeResource& r : image.ResourceList().Items())
      for (uint8_t b : r.Bytes) sum += b;
    image.FindResource(kRtRcData, "ZJDBG");
    image.DebugList();
    if (const TTD32InfoScanner* scanner = image.TD32Scanner()) CheckTd32Scanner(*scanner, data, size);
    if (sum == 0xFFFFFFFF) __builtin_trap();  // keeps the reads
  } catch (const EAssertionFailed&) {
    // TD32 whose directory entry size is not 12.
  }
  return 0;
}
