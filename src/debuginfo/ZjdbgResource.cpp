/*
 * Finds the ZJDBG resource of a PE image and unpacks it into a stream. The file-name overloads
 * open the image first and end in the same function.
 */
#include "debuginfo/ZjdbgResource.h"

#include "codecs/Compressor.h"
#include "debuginfo/PeImage.h"
#include "foundation/FileSystem.h"

std::unique_ptr<TMemoryStream> LoadEmbeddedZJDBG(const TPeImage& image) {
  std::optional<std::span<const uint8_t>> resource = image.FindResource(kRtRcData, "ZJDBG");
  if (!resource) return nullptr;
  std::string data = DeCompressString({reinterpret_cast<const char*>(resource->data()), resource->size()},
                                      kZjdbgScrambleStart);
  return std::make_unique<TMemoryStream>(std::vector<uint8_t>(data.begin(), data.end()));
}

std::unique_ptr<TMemoryStream> LoadEmbeddedZJDBG(const std::string& fileName) {
  if (!FileExists(fileName)) return nullptr;
  TPeImage image;
  image.SetFileName(fileName);
  return LoadEmbeddedZJDBG(image);
}

// Unpacks the whole resource just to test for it, so a damaged container raises here instead of
// giving false.
bool HasEmbeddedZJDBG(const std::string& fileName) { return LoadEmbeddedZJDBG(fileName) != nullptr; }
