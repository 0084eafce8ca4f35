// Stored files of TLoadSaveAble objects.

#include "debuginfo/UCompressor.h"
#include "foundation/FileSystem.h"
#include "results/XBinaryFiler.h"
#include "results/XClasses.h"
#include "results/XSafeSave.h"

namespace {

// A file: FileHeader; then, compressed, an RW1 block stream holding the binary form, or,
// uncompressed, FileHeader once more and the binary form.
void CheckFileHeader(TStream& file, const std::string& header) {
  if (header.empty()) return;
  std::string found(header.size(), '\0');
  if (file.Read(found.data(), found.size()) != found.size() || found != header)
    throw EReadError("Invalid File IDHeader");
}

}  // namespace

void TLoadSaveAble::SaveToFile(const std::string& fileName) const {
  SaveToFileVia(fileName, DefaultFileOperations());
}

void TLoadSaveAble::SaveToFileVia(const std::string& fileName, TFileOperations& files) const {
  std::string header = FileHeader();
  TMemoryStream contents;
  contents.WriteBuffer(header.data(), header.size());
  if (IsCompressed()) {
    TMemoryStream values;
    SaveToStream(values);
    CompressStream(&values, &contents);
  } else {
    contents.WriteBuffer(header.data(), header.size());
    SaveToStream(contents);
  }
  SafeSaveFile(fileName, contents.Bytes(), files);
}

void TLoadSaveAble::LoadFromFile(const std::string& fileName) {
  if (!FileExists(fileName)) return;
  // Read whole and at once, letting others read and write the file meanwhile.
  TFileStream file(fileName, TFileMode::OpenReadShared);
  std::vector<uint8_t> bytes(static_cast<size_t>(file.Size()));
  file.ReadBuffer(bytes.data(), bytes.size());
  LoadFromFileBytes(bytes);
}

void TLoadSaveAble::LoadFromFileBytes(std::span<const uint8_t> bytes) {
  TReadOnlyMemoryStream file(bytes);
  std::string header = FileHeader();
  CheckFileHeader(file, header);
  if (IsCompressed()) {
    TMemoryStream values;
    DeCompressStream(&file, &values);
    values.SetPosition(0);
    LoadFromStream(values);
  } else {
    CheckFileHeader(file, header);
    LoadFromStream(file);
  }
}
