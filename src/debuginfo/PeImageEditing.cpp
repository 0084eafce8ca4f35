/*
 * Builds a larger copy of a PE image in memory with one extra section, and swaps finished contents
 * into a file on disk. AppendPeSection opens the input bytes, refuses images it cannot extend,
 * works out the new addresses and offsets, and only then copies and patches. It finishes by
 * opening its own result and comparing that with the input. Both the layout and the pointer
 * fix-ups hinge on the overlay start from PeOverlayStart: bytes before it keep their offsets,
 * bytes from it on move by one common distance. ReplaceFileContents is independent of this and
 * takes bytes of any kind.
 */
#include "debuginfo/PeImageEditing.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "debuginfo/PeImage.h"
#include "foundation/FileSystem.h"
#include "foundation/LittleEndian.h"
#include "foundation/SafeSave.h"
#include "foundation/Streams.h"
#include "foundation/StrUtils.h"

namespace {

constexpr uint32_t kMaxFileAlignment = 0x10000;
// Larger than any real image uses (large pages are 2 MiB), small enough to bound the growth.
constexpr uint32_t kMaxSectionAlignment = 0x200000;

constexpr int kImageDirectoryEntrySecurity = 4;

// Works for any non-zero alignment; zero would divide by zero, so AppendPeSection checks the
// header's alignments before its first call. AlignUp(0x1201, 0x200) gives 0x1400, and a value
// already aligned stays as it is.
uint64_t AlignUp(uint64_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// A section of uninitialized data may have a size or a pointer without any bytes in the file, so
// both fields must be set before the section counts in file layout.
bool HasRawData(const TPeSection& section) {
  return section.Header.SizeOfRawData != 0 && section.Header.PointerToRawData != 0;
}

// A 32-bit field of the new file, which always holds the original headers.
void AddTo32(std::vector<uint8_t>& bytes, uint64_t at, uint32_t delta) {
  PutLe32(&bytes[at], GetLe32(&bytes[at]) + delta);
}

}  // namespace

// The sums are made in 64 bits so that a damaged pointer plus size cannot wrap to a small offset.
// With headers of 0x400 bytes and one section of 0x600 bytes at 0x400, the overlay starts at
// 0xA00. A result equal to the file size means there is no overlay.
uint32_t PeOverlayStart(const TPeImage& image) {
  uint64_t end = image.OptionalHeader().SizeOfHeaders;
  for (const TPeSection& section : image.Sections())
    if (HasRawData(section))
      end = std::max<uint64_t>(end, uint64_t{section.Header.PointerToRawData} + section.Header.SizeOfRawData);
  return static_cast<uint32_t>(std::min<uint64_t>(end, image.Bytes().size()));
}

bool IsSignedPeImage(const TPeImage& image) {
  TImageDataDirectory certificates = image.DataDirectory(kImageDirectoryEntrySecurity);
  return certificates.VirtualAddress != 0 && certificates.Size != 0;
}

std::vector<uint8_t> AppendPeSection(std::span<const uint8_t> file, std::string_view name,
                                     std::span<const uint8_t> data, uint32_t characteristics) {
  // The TD32-aware class is used so that the presence of debug data can be compared before and
  // after. It reads `file` in place, so those bytes must stay unchanged until the end.
  TPeBorTD32Image image;
  image.LoadFromBytes(file);
  const TPeOptionalHeaderInfo& optional = image.OptionalHeader();
  // The header's width must agree with the machine; the reader takes no other magic.
  const bool pe64 = optional.Magic == kImageNtOptionalHdr64Magic;
  if (!pe64 && image.FileHeader().Machine != kImageFileMachineI386) throw EPeEditError("Not a 32-bit PE image");
  if (pe64 && image.FileHeader().Machine != kImageFileMachineAmd64) throw EPeEditError("Not a 64-bit PE image");
  if (IsSignedPeImage(image)) throw EPeEditError("The executable is signed: adding a section would void its signature");
  // Windows accepts file alignments of 512 bytes to 64 KiB; a damaged one could make a tiny
  // file grow by gigabytes.
  if (!IsPowerOfTwo(optional.FileAlignment) || !IsPowerOfTwo(optional.SectionAlignment) ||
      optional.FileAlignment > kMaxFileAlignment || optional.SectionAlignment > kMaxSectionAlignment)
    throw EPeEditError("The executable's section or file alignment is damaged");
  // The name limit also protects the copy into the header's 8-byte name field below.
  if (data.empty() || name.size() > kImageSizeOfShortName) throw EPeEditError("Nothing to embed");
  // The section count is a 16-bit field; one more than 0xFFFF would wrap to 0.
  if (image.Sections().size() >= 0xFFFF) throw EPeEditError("The executable has as many sections as it can hold");

  // Room for one more section header: inside the headers, before any section data, and over
  // nothing a data directory points at (such as bound imports, which linkers put there).
  // Unreferenced bytes there are the linker's leftovers (Delphi 7 leaves a stale header).
  const uint64_t tableEnd = uint64_t{image.SectionTableOffset()} + sizeof(TImageSectionHeader) * image.Sections().size();
  // With the table at 0x1F8 and five sections, the old table ends at 0x2C0 and the new one at
  // 0x2E8.
  const uint64_t newTableEnd = tableEnd + sizeof(TImageSectionHeader);
  uint64_t firstRaw = optional.SizeOfHeaders;
  for (const TPeSection& section : image.Sections())
    if (HasRawData(section)) firstRaw = std::min<uint64_t>(firstRaw, section.Header.PointerToRawData);
  bool room = newTableEnd <= firstRaw && newTableEnd <= file.size();
  // Headers are loaded at the start of the image, so an RVA there equals its file offset and can
  // be compared with the table's offsets. The certificate entry is skipped because it holds a file
  // offset, not an RVA.
  for (int i = 0; i < kImageNumberOfDirectoryEntries; ++i) {
    TImageDataDirectory entry = image.DataDirectory(i);
    if (i != kImageDirectoryEntrySecurity && entry.Size != 0 && entry.VirtualAddress < newTableEnd &&
        uint64_t{entry.VirtualAddress} + entry.Size > tableEnd)
      room = false;
  }
  if (!room) throw EPeEditError("No room for another section header before the first section's data");

  const uint64_t rawEnd = PeOverlayStart(image);
  // The new section must start above everything loaded, including the headers. The larger of the
  // two sizes is taken because either may exceed the other.
  uint64_t virtualEnd = AlignUp(optional.SizeOfHeaders, optional.SectionAlignment);
  for (const TPeSection& section : image.Sections())
    virtualEnd = std::max<uint64_t>(
        virtualEnd, uint64_t{section.Header.VirtualAddress} + std::max(section.Header.VirtualSize, section.Header.SizeOfRawData));
  // PeOverlayStart caps its result at the file size, so a truncated section would otherwise pass
  // unnoticed and the new data would land inside the range it claims.
  for (const TPeSection& section : image.Sections())
    if (HasRawData(section) && uint64_t{section.Header.PointerToRawData} + section.Header.SizeOfRawData > file.size())
      throw EPeEditError("The executable's section data runs past the end of the file");

  TImageSectionHeader header{};
  std::memcpy(header.Name, name.data(), name.size());
  // Example with alignments 0x1000 and 0x200, virtualEnd 0x3010, rawEnd 0xA10 and 0x321 bytes of
  // data: newVa is 0x4000, newRaw 0xC00, rawSize 0x400, imageEnd 0x5000 and shift 0x5F0. The shift
  // thus includes the padding before the section.
  const uint64_t newVa = AlignUp(virtualEnd, optional.SectionAlignment);
  const uint64_t newRaw = AlignUp(rawEnd, optional.FileAlignment);
  const uint64_t rawSize = AlignUp(data.size(), optional.FileAlignment);
  const uint64_t imageEnd = newVa + AlignUp(data.size(), optional.SectionAlignment);
  const uint64_t shift = newRaw + rawSize - rawEnd;  // how far the overlay moves
  // Passing this test is what makes the narrowing casts below lossless.
  if (imageEnd > 0xFFFFFFFFu || file.size() + shift > 0xFFFFFFFFu) throw EPeEditError("The executable would grow past 4 GB");
  header.VirtualSize = static_cast<uint32_t>(data.size());
  header.VirtualAddress = static_cast<uint32_t>(newVa);
  header.SizeOfRawData = static_cast<uint32_t>(rawSize);
  header.PointerToRawData = static_cast<uint32_t>(newRaw);
  header.Characteristics = characteristics;

  // The order is old bytes up to rawEnd, zeros up to newRaw, the data, zeros up to rawSize, then
  // the overlay. Since the front part does not move, offsets taken from `image` also hold in
  // `out`.
  std::vector<uint8_t> out(file.begin(), file.begin() + static_cast<ptrdiff_t>(rawEnd));
  out.resize(newRaw, 0);
  out.insert(out.end(), data.begin(), data.end());
  out.resize(newRaw + rawSize, 0);
  out.insert(out.end(), file.begin() + static_cast<ptrdiff_t>(rawEnd), file.end());

  std::memcpy(&out[tableEnd], &header, sizeof header);
  // The file header directly precedes the optional header.
  const uint64_t fileHeader = image.OptionalHeaderOffset() - sizeof(TImageFileHeader);
  PutLe16(&out[fileHeader + offsetof(TImageFileHeader, NumberOfSections)],
          static_cast<uint16_t>(image.Sections().size() + 1));
  const uint64_t optionalAt = image.OptionalHeaderOffset();
  PutLe32(&out[optionalAt + (pe64 ? offsetof(TImageOptionalHeader64, SizeOfImage)
                                   : offsetof(TImageOptionalHeader32, SizeOfImage))],
          static_cast<uint32_t>(imageEnd));
  AddTo32(out,
          optionalAt + (pe64 ? offsetof(TImageOptionalHeader64, SizeOfInitializedData)
                             : offsetof(TImageOptionalHeader32, SizeOfInitializedData)),
          static_cast<uint32_t>(rawSize));

  // File offsets into the overlay follow it.
  if (shift != 0 && rawEnd < file.size()) {
    const uint64_t symbols = fileHeader + offsetof(TImageFileHeader, PointerToSymbolTable);
    // A pointer below rawEnd, including 0 for no symbol table, refers to bytes that did not move.
    if (GetLe32(&out[symbols]) >= rawEnd) AddTo32(out, symbols, static_cast<uint32_t>(shift));
    std::optional<uint32_t> debugAt = image.RvaToFileOffset(image.DataDirectory(kImageDirectoryEntryDebug).VirtualAddress);
    if (debugAt && !image.DebugList().empty()) {
      for (size_t i = 0; i < image.DebugList().size(); ++i) {
        uint64_t pointer = *debugAt + i * sizeof(TImageDebugDirectory) + offsetof(TImageDebugDirectory, PointerToRawData);
        // Only entries lying in the unmoved part are patched; past rawEnd the same offset in `out`
        // holds other bytes.
        if (pointer + 4 <= rawEnd && GetLe32(&out[pointer]) >= rawEnd) AddTo32(out, pointer, static_cast<uint32_t>(shift));
      }
    }
  }

  // The result must still open, with the new section found by its name and the same debug
  // directory.
  TPeBorTD32Image check;
  check.LoadFromBytes(out);
  // The lookup ignores letter case and returns the first match, so if an earlier section with raw
  // data already bears this name, its raw pointer differs from the new one and the call ends in
  // the error below.
  const TPeSection* added = check.SectionByName(name);
  if (check.Sections().size() != image.Sections().size() + 1 || check.DebugList().size() != image.DebugList().size() ||
      check.IsTD32DebugPresent() != image.IsTD32DebugPresent() || added == nullptr ||
      added->Header.PointerToRawData != header.PointerToRawData || added->Header.VirtualSize != header.VirtualSize)
    throw EPeEditError("The changed executable no longer reads as before");
  return out;
}

void ReplaceFileContents(const std::string& fileName, std::span<const uint8_t> contents) {
  std::string temporary = TemporaryFileName(fileName, DefaultFileOperations());
  // The stream is local to this block, so it is closed before the handler deletes the file and, on
  // success, before the rename.
  try {
    TFileStream file(temporary, TFileMode::Create);
    file.WriteBuffer(contents.data(), contents.size());
    file.Flush();
  } catch (...) {
    RemoveFile(temporary);
    throw;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  // The names are passed as UTF-8; a plain char path would be read in the ANSI code page on
  // Windows.
  fs::path target(reinterpret_cast<const char8_t*>(fileName.c_str()));
  fs::path written(reinterpret_cast<const char8_t*>(temporary.c_str()));
  // The bits are copied before the rename so that they are in place when the file takes its final
  // name. Errors go to `ec` and do not stop the replacement.
  fs::permissions(written, fs::status(target, ec).permissions(), ec);
  if (!RenameFile(temporary, fileName)) {
    RemoveFile(temporary);
    throw EPeEditError(Format("Cannot replace file \"%s\"", fileName.c_str()));
  }
}
