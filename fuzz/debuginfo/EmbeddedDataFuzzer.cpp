// Any bytes as an executable to embed debug data into: either a clear refusal, or a result
// that still opens as a PE image, holds the new section's data and ends with the bytes that
// followed the original's sections. Reading the embedded data back stays inside the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "debuginfo/DebugInfo.h"
#include "debuginfo/JdbgSection.h"
#include "debuginfo/PeImage.h"
#include "debuginfo/PeImageEditing.h"
#include "debuginfo/ZjdbgResource.h"
#include "foundation/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> file(data, size);
  static const uint8_t kPayload[] = "FBZ0 some JDBG-like bytes to embed";
  TPeImage original(false);
  original.LoadFromBytes(file);
  if (original.IsLoaded()) {
    try {
      LoadEmbeddedJDBG(original);
      LoadEmbeddedZJDBG(original);
    } catch (const Exception&) {
      // A damaged ZJDBG container.
    }
  }

  // The section is found by name, without regard to letter case: it must be the only one.
  if (original.IsLoaded() && original.SectionByName("JCLDEBUG") != nullptr) return 0;
  std::vector<uint8_t> changed;
  try {
    changed = AppendPeSection(file, "JCLDEBUG", kPayload, 0x40000040);
  } catch (const Exception&) {
    return 0;
  }
  TPeImage image(false);
  image.LoadFromBytes(changed);
  if (!image.IsLoaded()) __builtin_trap();
  std::unique_ptr<TMemoryStream> embedded = LoadEmbeddedJDBG(image);
  if (embedded == nullptr || embedded->Size() != sizeof kPayload ||
      !std::equal(kPayload, kPayload + sizeof kPayload, embedded->Memory()))
    __builtin_trap();
  size_t overlay = size - PeOverlayStart(original);
  if (changed.size() < overlay || !std::equal(file.end() - overlay, file.end(), changed.end() - overlay))
    __builtin_trap();
  return 0;
}
