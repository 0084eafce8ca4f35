// TPeImage, TPeBorImage and TPeBorTD32Image: a PE file read over its bytes (a read-only
// mapping of the file, or bytes the caller keeps alive), its sections, debug directory and
// resources, the Borland linker test and the search for TD32 debug information.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "debuginfo/PeFormat.h"
#include "foundation/Exceptions.h"

class TFileMapping;
class TTD32InfoScanner;

// "This is not a PE format", "Cannot open file \"%s\"", "Unknown PE target".
TARVIX_EXCEPTION_CLASS(EPeImageError, Exception);

enum class TPeTarget { Unknown, I386, Amd64 };

// What the last open found; the errors raised for the failures are given beside each.
enum class TPeImageStatus {
  NotLoaded,     // no file or bytes given yet, or closed
  Ok,
  NotPe,         // "This is not a PE format"
  FileNotFound,  // "Cannot open file \"%s\""
  OSError,       // the system's own error for a file that exists but cannot be mapped
  UnknownTarget  // "Unknown PE target"
};

struct TPeSection {
  std::string Name;  // the 8 name bytes cut at the first zero byte
  TImageSectionHeader Header;
};

// The optional-header fields that readers and writers of sections need, whatever the width
// of the header (PE32 or PE32+).
struct TPeOptionalHeaderInfo {
  uint16_t Magic = 0;
  uint64_t ImageBase = 0;
  uint32_t SectionAlignment = 0;
  uint32_t FileAlignment = 0;
  uint32_t SizeOfImage = 0;
  uint32_t SizeOfHeaders = 0;
  uint32_t SizeOfInitializedData = 0;
  uint32_t AddressOfEntryPoint = 0;
  uint32_t NumberOfRvaAndSizes = 0;
  TImageDataDirectory DataDirectory[kImageNumberOfDirectoryEntries] = {};
};

using TPeDebugList = std::vector<TImageDebugDirectory>;

// A resource type or name: a number, or a name (upper-case letters as Windows stores them).
struct TPeResourceId {
  bool IsName = false;
  uint32_t Id = 0;
  std::string Name;  // UTF-8

  bool Matches(uint32_t id) const { return !IsName && Id == id; }
  // Without regard to ASCII letter case, as the resource functions of Windows compare.
  bool Matches(std::string_view name) const;
};

struct TPeResource {
  TPeResourceId Type;
  TPeResourceId Name;
  uint32_t Language = 0;
  uint32_t DataRva = 0;
  uint32_t Size = 0;
  std::span<const uint8_t> Bytes;  // empty when the data lies outside the file
};

// Every leaf of the three-level resource tree (type, name, language), in directory order.
class TPeResourceList {
 public:
  const std::vector<TPeResource>& Items() const { return items_; }
  // The first leaf of that type and name, any language; none when absent.
  const TPeResource* Find(uint32_t type, std::string_view name) const;
  const TPeResource* Find(uint32_t type, uint32_t nameId) const;

 private:
  friend class TPeImage;
  std::vector<TPeResource> items_;
};

class TPeImage {
 public:
  // raiseExceptions chooses between raising the errors of opening and only recording
  // Status(); the program always asks for errors.
  explicit TPeImage(bool raiseExceptions = true);
  virtual ~TPeImage();
  TPeImage(const TPeImage&) = delete;
  TPeImage& operator=(const TPeImage&) = delete;

  // Closes the current file, then maps the named file read-only and examines it. An empty
  // name only closes.
  void SetFileName(const std::string& fileName);
  const std::string& FileName() const { return fileName_; }
  // Closes, then examines bytes that the caller keeps alive and unchanged while in use.
  // FileName() becomes empty.
  void LoadFromBytes(std::span<const uint8_t> bytes);
  void Close();

  TPeImageStatus Status() const { return status_; }
  bool IsLoaded() const { return status_ == TPeImageStatus::Ok; }
  TPeTarget Target() const { return target_; }

  // The whole file as mapped (the mapped address of the image help library).
  std::span<const uint8_t> Bytes() const { return bytes_; }
  const TImageFileHeader& FileHeader() const { return fileHeader_; }
  const TPeOptionalHeaderInfo& OptionalHeader() const { return optionalHeader_; }
  TImageDataDirectory DataDirectory(int index) const;
  // File offsets of the optional header and of the first section header.
  uint32_t OptionalHeaderOffset() const { return optionalHeaderOffset_; }
  uint32_t SectionTableOffset() const { return sectionTableOffset_; }

  const std::vector<TPeSection>& Sections() const { return sections_; }
  // By name without regard to ASCII letter case; none when absent.
  const TPeSection* SectionByName(std::string_view name) const;
  // By name exactly as stored.
  const TPeSection* SectionByExactName(std::string_view name) const;

  // The first section whose raw data holds the RVA; none when no section does.
  const TPeSection* SectionOfRva(uint32_t rva) const;
  // The file offset of a relative virtual address inside the raw data of a section.
  std::optional<uint32_t> RvaToFileOffset(uint32_t rva) const;
  // size bytes at an RVA, all inside one section's raw data and the file; empty otherwise.
  std::span<const uint8_t> RvaToBytes(uint32_t rva, uint32_t size) const;

  // Built on first use.
  const TPeDebugList& DebugList() const;
  const TPeResourceList& ResourceList() const;
  // The bytes of the first resource of that type and name (any language); none when absent.
  std::optional<std::span<const uint8_t>> FindResource(uint32_t type, std::string_view name) const;

 protected:
  // Called after a successful open (file or bytes), and before the unmapping of a close.
  virtual void ImageOpened() {}
  virtual void ImageClosing() {}
  bool RaiseExceptions() const { return raiseExceptions_; }

 private:
  void Examine();
  void Fail(TPeImageStatus status, const std::string& message);
  void ReadDebugList() const;
  void ReadResources() const;

  bool raiseExceptions_;
  std::string fileName_;
  std::unique_ptr<TFileMapping> mapping_;
  std::span<const uint8_t> bytes_;
  TPeImageStatus status_ = TPeImageStatus::NotLoaded;
  TPeTarget target_ = TPeTarget::Unknown;
  TImageFileHeader fileHeader_ = {};
  TPeOptionalHeaderInfo optionalHeader_;
  uint32_t optionalHeaderOffset_ = 0;
  uint32_t sectionTableOffset_ = 0;
  std::vector<TPeSection> sections_;
  mutable std::optional<TPeDebugList> debugList_;
  mutable std::optional<TPeResourceList> resourceList_;
};

class TPeBorImage : public TPeImage {
 public:
  using TPeImage::TPeImage;
  // Built by a Borland linker: an RT_RCDATA resource "DVCLAL", or both "PACKAGEINFO" and
  // "PACKAGEOPTIONS".
  bool IsBorlandImage() const;
};

// After opening, looks for TD32 data: in the image (Borland image, exactly one debug
// directory entry, of type 0, its data inside a section), else in the ".tds" file beside it
// (any letter case of the extension) or in the ".tds" bytes given for an image given as bytes.
// The first candidate that passes the validity test is parsed, with its segments translated
// through this image's sections; the data stays in place (mapped) while the image lives.
class TPeBorTD32Image : public TPeBorImage {
 public:
  explicit TPeBorTD32Image(bool raiseExceptions = true);
  ~TPeBorTD32Image() override;

  // The ".tds" candidate for the next LoadFromBytes; the caller keeps the bytes alive.
  void SetTdsBytes(std::span<const uint8_t> tds) { tdsBytes_ = tds; }

  bool IsTD32DebugPresent() const { return scanner_ != nullptr; }
  // True when the data used came from the ".tds" file (or bytes) rather than the image.
  bool TD32FromTds() const { return fromTds_; }
  std::span<const uint8_t> TD32Data() const { return td32Data_; }
  // None when no TD32 data was found.
  const TTD32InfoScanner* TD32Scanner() const { return scanner_.get(); }

  // The data the image itself announces: Borland image, one debug entry, of type 0, whose
  // AddressOfRawData lies in a section's raw data and whose SizeOfData bytes lie inside the
  // file. Empty otherwise.
  std::span<const uint8_t> TD32DataInImage() const;
  // The VirtualAddress of each section in order, which places TD32 segments.
  std::vector<uint32_t> SectionRvas() const;

 protected:
  void ImageOpened() override;
  void ImageClosing() override;

 private:
  std::span<const uint8_t> tdsBytes_;
  std::unique_ptr<TFileMapping> tdsMapping_;
  std::span<const uint8_t> td32Data_;
  bool fromTds_ = false;
  std::unique_ptr<TTD32InfoScanner> scanner_;
};
