// The "JCLDEBUG" section: reading it back and embedding it.
#include <algorithm>

#include "debuginfo/JdbgGenerator.h"
#include "debuginfo/JdbgSection.h"
#include "debuginfo/PeImage.h"
#include "debuginfo/PeImageEditing.h"
#include "foundation/FileSystem.h"

namespace {

constexpr const char* kJdbgSectionName = "JCLDEBUG";
constexpr uint32_t kJdbgSectionCharacteristics = 0x40000040;  // initialized data, readable

}  // namespace

std::unique_ptr<TMemoryStream> LoadEmbeddedJDBG(const TPeImage& image) {
  const TPeSection* section = image.SectionByName(kJdbgSectionName);
  if (section == nullptr) return nullptr;
  std::span<const uint8_t> file = image.Bytes();
  // An offset past the end is pulled back to the file size, so the subtraction below cannot wrap:
  // offset 5000 in a 4000-byte file gives start 4000 and length 0.
  uint64_t start = std::min<uint64_t>(section->Header.PointerToRawData, file.size());
  // Raw data is padded to the file alignment, so the virtual size marks where the data ends: 1000
  // bytes stored in 1024 load as 1000.
  uint64_t length = std::min({uint64_t{section->Header.VirtualSize}, uint64_t{section->Header.SizeOfRawData},
                              file.size() - start});
  // The bytes are copied because the stream outlives the image in the overload below, where the
  // image is a local.
  return std::make_unique<TMemoryStream>(std::vector<uint8_t>(file.begin() + static_cast<ptrdiff_t>(start),
                                                              file.begin() + static_cast<ptrdiff_t>(start + length)));
}

std::unique_ptr<TMemoryStream> LoadEmbeddedJDBG(const std::string& fileName) {
  if (!FileExists(fileName)) return nullptr;
  TPeImage image;
  image.SetFileName(fileName);
  return LoadEmbeddedJDBG(image);
}

// A section of length zero still counts, since it loads as an empty stream and not as null.
bool HasEmbeddedJDBG(const std::string& fileName) { return LoadEmbeddedJDBG(fileName) != nullptr; }

bool InsertJdbgSection(const std::string& exeFileName, const std::string& mapFileName, std::string* reason) {
  try {
    if (!FileExists(mapFileName)) throw EPeEditError("MAP file not found: " + mapFileName);
    // Compiled before the executable is read, so a MAP that fails here ends the call even when the
    // section already exists.
    TBinDebugGenerator generator(mapFileName);
    std::vector<uint8_t> file = ReadFileBytes(exeFileName);
    {
      TPeImage image;
      image.LoadFromBytes(file);
      if (image.SectionByExactName(kJdbgSectionName) != nullptr) return true;  // the first data stays
    }
    std::vector<uint8_t> changed =
        AppendPeSection(file, kJdbgSectionName, generator.DataStream().Bytes(), kJdbgSectionCharacteristics);
    ReplaceFileContents(exeFileName, changed);
    return true;
  } catch (const std::exception& e) {
    if (reason != nullptr) *reason = e.what();
    return false;
  }
}
