/*
 * Opens a PE image from a mapped file or from borrowed bytes, checks its headers and answers
 * lookups by section name and RVA. SetFileName and LoadFromBytes both close the previous image and
 * run Examine, which fills the header fields and section table and then calls the ImageOpened
 * hook. A failure goes through Fail, or for a mapping error straight through SetFileName, and ends
 * in a status or an exception. The debug and resource lists are read on first request and kept
 * until Close. The TD32 class uses the hooks to find debug data in the image or beside it and to
 * build a scanner over it.
 */
#include "debuginfo/PeImage.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <set>

#include "debuginfo/Td32Reader.h"
#include "foundation/ByteCursor.h"
#include "foundation/FileMapping.h"
#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"
#include "foundation/TextConv.h"

namespace {

constexpr const char* kNotPe = "This is not a PE format";

// The smallest optional header that still holds NumberOfRvaAndSizes.
constexpr uint32_t kMinOptionalHeader32 = offsetof(TImageOptionalHeader32, DataDirectory);
// These come to 96 bytes for PE32 and 112 for PE32+: the full 224 and 240 less sixteen directories
// of 8 bytes.
constexpr uint32_t kMinOptionalHeader64 = offsetof(TImageOptionalHeader64, DataDirectory);

// Brings both header widths into one form, so that later code need not ask which was read; the
// 32-bit ImageBase is widened.
template <typename THeader>
TPeOptionalHeaderInfo CopyOptionalHeader(const THeader& h) {
  TPeOptionalHeaderInfo info;
  info.Magic = h.Magic;
  info.ImageBase = h.ImageBase;
  info.SectionAlignment = h.SectionAlignment;
  info.FileAlignment = h.FileAlignment;
  info.SizeOfImage = h.SizeOfImage;
  info.SizeOfHeaders = h.SizeOfHeaders;
  info.SizeOfInitializedData = h.SizeOfInitializedData;
  info.AddressOfEntryPoint = h.AddressOfEntryPoint;
  info.NumberOfRvaAndSizes = h.NumberOfRvaAndSizes;
  std::copy(std::begin(h.DataDirectory), std::end(h.DataDirectory), info.DataDirectory);
  return info;
}

// Reads a header of which the file may store only a prefix (the data directories past
// NumberOfRvaAndSizes may be left out); the rest stays zero.
template <typename THeader>
bool ReadOptionalHeader(std::span<const uint8_t> bytes, uint32_t offset, uint32_t storedSize,
                        uint32_t minSize, TPeOptionalHeaderInfo& info) {
  THeader header = {};
  uint32_t size = std::min<uint32_t>(storedSize, sizeof(THeader));
  // The sum is made in 64 bits, so an offset near 4 GB cannot wrap round and pass the test.
  if (size < minSize || uint64_t{offset} + size > bytes.size()) return false;
  std::memcpy(&header, bytes.data() + offset, size);
  info = CopyOptionalHeader(header);
  // A PE32 header stored in 136 bytes holds (136 - 96) / 8 = 5 directories. A directory stored in
  // part is not counted, and the loop below clears its copied bytes.
  uint32_t storedDirectories = (size - minSize) / sizeof(TImageDataDirectory);
  uint32_t used = std::min<uint32_t>(info.NumberOfRvaAndSizes, storedDirectories);
  // Entries beyond the header's own count are cleared even when the file stores bytes there, so
  // readers see address 0 and take the directory as absent.
  for (uint32_t i = used; i < kImageNumberOfDirectoryEntries; ++i) info.DataDirectory[i] = {};
  return true;
}

}  // namespace

bool TPeResourceId::Matches(std::string_view name) const { return IsName && SameText(Name, name); }

// Returns the first match in tree order, which for a resource in several languages is the first
// language listed. The pointer leads into the list and ends with it at Close.
const TPeResource* TPeResourceList::Find(uint32_t type, std::string_view name) const {
  for (const TPeResource& r : items_)
    if (r.Type.Matches(type) && r.Name.Matches(name)) return &r;
  return nullptr;
}

const TPeResource* TPeResourceList::Find(uint32_t type, uint32_t nameId) const {
  for (const TPeResource& r : items_)
    if (r.Type.Matches(type) && r.Name.Matches(nameId)) return &r;
  return nullptr;
}

TPeImage::TPeImage(bool raiseExceptions) : raiseExceptions_(raiseExceptions) {}

// Destruction does not run Close, so ImageClosing is not called here; a derived class must release
// what it holds through its own members.
TPeImage::~TPeImage() = default;

// ImageClosing runs for an image that reached Ok, and before the bytes go, since a derived class
// may still hold views into them.
void TPeImage::Close() {
  if (status_ == TPeImageStatus::Ok) ImageClosing();
  bytes_ = {};
  mapping_.reset();
  status_ = TPeImageStatus::NotLoaded;
  target_ = TPeTarget::Unknown;
  fileHeader_ = {};
  optionalHeader_ = {};
  optionalHeaderOffset_ = sectionTableOffset_ = 0;
  sections_.clear();
  // Both lists describe the old bytes; emptied, they are read anew for the next image.
  debugList_.reset();
  resourceList_.reset();
  fileName_.clear();
}

void TPeImage::SetFileName(const std::string& fileName) {
  Close();
  if (fileName.empty()) return;
  // Stored before the checks, so the name is still known after a failure and is ready when
  // ImageOpened looks for a sibling file.
  fileName_ = fileName;
  if (!FileExists(fileName)) {
    Fail(TPeImageStatus::FileNotFound, Format("Cannot open file \"%s\"", fileName.c_str()));
    return;
  }
  // An empty file cannot be mapped, and is no PE file either.
  if (FileSize(fileName) == 0) {
    Fail(TPeImageStatus::NotPe, kNotPe);
    return;
  }
  try {
    mapping_ = std::make_unique<TFileMapping>(fileName);
  } catch (const Exception&) {
    // Fail is not used here, so that the mapping's own exception, not an EPeImageError, reaches
    // the caller. Close has already emptied the bytes and sections.
    status_ = TPeImageStatus::OSError;
    if (raiseExceptions_) throw;
    return;
  }
  bytes_ = mapping_->Bytes();
  Examine();
}

// The bytes are borrowed and must stay alive until Close or the next load. The file name stays
// empty, which a derived class can use to tell this case apart.
void TPeImage::LoadFromBytes(std::span<const uint8_t> bytes) {
  Close();
  bytes_ = bytes;
  Examine();
}

// Without bytes and sections, later lookups by RVA or section find nothing. The status is set
// before the throw, so a caller that catches the exception can still read it.
void TPeImage::Fail(TPeImageStatus status, const std::string& message) {
  bytes_ = {};
  mapping_.reset();
  sections_.clear();
  status_ = status;
  if (raiseExceptions_) throw EPeImageError(message);
}

// Layout: the DOS header's e_lfanew gives the "PE\0\0" signature, followed by the file
// header and an optional header of SizeOfOptionalHeader bytes (PE32 or PE32+ by its Magic),
// then NumberOfSections section headers of 40 bytes.
void TPeImage::Examine() {
  TByteCursor cursor(bytes_);
  TImageDosHeader dos;
  uint32_t signature = 0;
  // The order matters: each read starts where the last one ended, and the file header is filled
  // only once both signatures have matched.
  if (!cursor.ReadStruct(dos) || dos.e_magic != kImageDosSignature || !cursor.Seek(dos.e_lfanew) ||
      !cursor.ReadU32(signature) || signature != kImageNtSignature ||
      !cursor.ReadStruct(fileHeader_))
    return Fail(TPeImageStatus::NotPe, kNotPe);

  // With e_lfanew at 0x100 the signature lies there, the file header at 0x104 and the optional
  // header at 0x118.
  optionalHeaderOffset_ = static_cast<uint32_t>(cursor.Position());
  uint16_t magic = TByteCursor::Le16At(bytes_, optionalHeaderOffset_);
  bool headerOk = false;
  if (magic == kImageNtOptionalHdr32Magic)
    headerOk = ReadOptionalHeader<TImageOptionalHeader32>(bytes_, optionalHeaderOffset_,
        fileHeader_.SizeOfOptionalHeader, kMinOptionalHeader32, optionalHeader_);
  else if (magic == kImageNtOptionalHdr64Magic)
    headerOk = ReadOptionalHeader<TImageOptionalHeader64>(bytes_, optionalHeaderOffset_,
        fileHeader_.SizeOfOptionalHeader, kMinOptionalHeader64, optionalHeader_);
  if (!headerOk) return Fail(TPeImageStatus::NotPe, kNotPe);

  // The stored size counts here, not the size of our struct, so a shortened header still leads to
  // the right place. From 0x118, a header of 224 bytes puts the table at 0x1F8.
  sectionTableOffset_ = optionalHeaderOffset_ + fileHeader_.SizeOfOptionalHeader;
  if (!cursor.Seek(sectionTableOffset_)) return Fail(TPeImageStatus::NotPe, kNotPe);
  // The count comes from the file, so the reservation is limited to the headers that the remaining
  // bytes can hold.
  sections_.reserve(std::min<size_t>(fileHeader_.NumberOfSections,
                                     cursor.Remaining() / sizeof(TImageSectionHeader)));
  for (int i = 0; i < fileHeader_.NumberOfSections; ++i) {
    TPeSection section;
    // A section table cut off by the end of the file makes the whole image fail; no partial table
    // is kept.
    if (!cursor.ReadStruct(section.Header)) return Fail(TPeImageStatus::NotPe, kNotPe);
    const char* name = reinterpret_cast<const char*>(section.Header.Name);
    // A name of eight characters has no terminating zero, so the search stops at the end of the
    // field.
    section.Name.assign(name, std::find(name, name + kImageSizeOfShortName, '\0'));
    sections_.push_back(std::move(section));
  }

  switch (fileHeader_.Machine) {
    case kImageFileMachineI386: target_ = TPeTarget::I386; break;
    case kImageFileMachineAmd64: target_ = TPeTarget::Amd64; break;
    default: return Fail(TPeImageStatus::UnknownTarget, "Unknown PE target");
  }
  // The status must be Ok before the hook runs, because Close calls ImageClosing on that
  // condition. By now the sections and all lookups are ready for the hook to use.
  status_ = TPeImageStatus::Ok;
  ImageOpened();
}

// An index out of range gives the same zero entry as an absent directory.
TImageDataDirectory TPeImage::DataDirectory(int index) const {
  if (index < 0 || index >= kImageNumberOfDirectoryEntries) return {};
  return optionalHeader_.DataDirectory[index];
}

const TPeSection* TPeImage::SectionByName(std::string_view name) const {
  for (const TPeSection& s : sections_)
    if (SameText(s.Name, name)) return &s;
  return nullptr;
}

// Compares byte for byte, where SectionByName leaves the comparison to SameText.
const TPeSection* TPeImage::SectionByExactName(std::string_view name) const {
  for (const TPeSection& s : sections_)
    if (s.Name == name) return &s;
  return nullptr;
}

// The raw size is the limit, not VirtualSize, since addresses past it have no bytes in the file. A
// section at 0x1000 with 0x200 raw bytes holds 0x1000 to 0x11FF. Subtracting after the first test
// avoids a 32-bit overflow of start plus size.
const TPeSection* TPeImage::SectionOfRva(uint32_t rva) const {
  for (const TPeSection& s : sections_) {
    const TImageSectionHeader& h = s.Header;
    if (rva >= h.VirtualAddress && rva - h.VirtualAddress < h.SizeOfRawData) return &s;
  }
  return nullptr;
}

std::optional<uint32_t> TPeImage::RvaToFileOffset(uint32_t rva) const {
  const TPeSection* s = SectionOfRva(rva);
  if (!s) return std::nullopt;
  // For a section at RVA 0x1000 stored at 0x400, RVA 0x1010 gives 0x410.
  uint64_t offset = uint64_t{s->Header.PointerToRawData} + (rva - s->Header.VirtualAddress);
  if (offset >= bytes_.size()) return std::nullopt;
  return static_cast<uint32_t>(offset);
}

// All or nothing: the range must fit both the section's raw data and the file, or the result is
// empty. A size of zero also gives an empty span.
std::span<const uint8_t> TPeImage::RvaToBytes(uint32_t rva, uint32_t size) const {
  const TPeSection* s = SectionOfRva(rva);
  if (!s) return {};
  uint64_t inSection = rva - s->Header.VirtualAddress;
  uint64_t offset = uint64_t{s->Header.PointerToRawData} + inSection;
  if (inSection + size > s->Header.SizeOfRawData || offset + size > bytes_.size()) return {};
  return bytes_.subspan(static_cast<size_t>(offset), size);
}

const TPeDebugList& TPeImage::DebugList() const {
  if (!debugList_) ReadDebugList();
  return *debugList_;
}

// The Borland linker places the directory at the start of a ".debug" section and stores the
// entry count, not the byte size, in the data directory; other linkers store the byte size
// and place it in ".rdata".
void TPeImage::ReadDebugList() const {
  // Created before the checks, so an early return leaves an empty list that DebugList does not try
  // to read again.
  debugList_.emplace();
  TImageDataDirectory dir = DataDirectory(kImageDirectoryEntryDebug);
  if (dir.VirtualAddress == 0) return;
  uint64_t position;
  uint64_t count;
  const TPeSection* debug = SectionByName(".debug");
  if (debug && debug->Header.VirtualAddress == dir.VirtualAddress) {
    std::optional<uint32_t> offset = RvaToFileOffset(dir.VirtualAddress);
    if (!offset) return;
    position = *offset;
    count = dir.Size;
  } else {
    const TPeSection* rdata = SectionByName(".rdata");
    if (!rdata || dir.VirtualAddress < rdata->Header.VirtualAddress) return;
    position = uint64_t{dir.VirtualAddress} - rdata->Header.VirtualAddress +
               rdata->Header.PointerToRawData;
    // Here the size is in bytes: 56 bytes make two entries of 28.
    count = dir.Size / sizeof(TImageDebugDirectory);
  }
  TByteCursor cursor(bytes_);
  if (!cursor.Seek(position)) return;
  // Limits the count before the resize, so a wrong value cannot ask for more memory than the file
  // justifies, and each read below has its bytes.
  count = std::min<uint64_t>(count, cursor.Remaining() / sizeof(TImageDebugDirectory));
  debugList_->resize(static_cast<size_t>(count));
  for (TImageDebugDirectory& entry : *debugList_) cursor.ReadStruct(entry);
}

const TPeResourceList& TPeImage::ResourceList() const {
  if (!resourceList_) ReadResources();
  return *resourceList_;
}

// No value means that there is no such resource; an empty span means that it is listed but has no
// readable bytes.
std::optional<std::span<const uint8_t>> TPeImage::FindResource(uint32_t type,
                                                               std::string_view name) const {
  const TPeResource* r = ResourceList().Find(type, name);
  if (!r) return std::nullopt;
  return r->Bytes;
}

namespace {

// The resource tree: each directory is a TImageResourceDirectory followed by its named and
// then its numbered entries; the three levels are type, name and language. All offsets count
// from the start of the resource data; names are a 16-bit count of UTF-16 code units.
class TResourceWalk {
 public:
  // The budget covers the whole walk, not one directory: a tree of 4096 bytes allows 512 entries.
  // The output list and the image are held by reference and must outlive the walk.
  TResourceWalk(std::span<const uint8_t> tree, std::vector<TPeResource>& out, const TPeImage& image)
      : tree_(tree), out_(out), image_(image), budget_(tree.size() / sizeof(TImageResourceDirectoryEntry)) {}

  // The path is shared by all levels: each entry overwrites the part for its own level, so a leaf
  // finds the type and name of the directories above it.
  void Directory(uint32_t offset, int level, TPeResource& path) {
    // A damaged tree may point back to a directory already seen: each is read once.
    if (!visited_.insert(offset).second) return;
    // Each call has its own cursor, so reading a subdirectory does not move the caller's place
    // among its entries.
    TByteCursor cursor(tree_);
    TImageResourceDirectory dir;
    if (!cursor.Seek(offset) || !cursor.ReadStruct(dir)) return;
    uint32_t count = uint32_t{dir.NumberOfNamedEntries} + dir.NumberOfIdEntries;
    for (uint32_t i = 0; i < count; ++i) {
      TImageResourceDirectoryEntry entry;
      if (budget_ == 0 || !cursor.ReadStruct(entry)) return;
      --budget_;
      TPeResourceId id = ReadId(entry.Name);
      if (level == 0) path.Type = id;
      else if (level == 1) path.Name = id;
      else path.Language = id.Id;
      bool isDirectory = entry.OffsetToData & 0x80000000u;
      uint32_t target = entry.OffsetToData & 0x7FFFFFFFu;
      // Subdirectories below the language level and data entries above it are skipped, which keeps
      // the recursion to three levels.
      if (isDirectory && level < 2) Directory(target, level + 1, path);
      else if (!isDirectory && level == 2) Leaf(target, path);
    }
  }

 private:
  // A name that cannot be read still comes back marked as a name, so that its offset is not taken
  // for a number.
  TPeResourceId ReadId(uint32_t name) const {
    TPeResourceId id;
    if (!(name & 0x80000000u)) {
      id.Id = name;
      return id;
    }
    id.IsName = true;
    TByteCursor cursor(tree_);
    uint16_t length = 0;
    std::span<const uint8_t> units;
    // The length counts code units, so a name of 6 takes 12 bytes after the count.
    if (!cursor.Seek(name & 0x7FFFFFFFu) || !cursor.ReadU16(length) ||
        !cursor.ReadBytes(uint64_t{length} * 2, units))
      return id;
    std::u16string text(length, u'\0');
    for (uint16_t i = 0; i < length; ++i) text[i] = GetLe16(units.data() + 2 * i);
    id.Name = Utf16ToUtf8(text);
    return id;
  }

  // The data entry is found by its offset in the tree, but the data itself by RVA, hence through
  // the image. Data outside the file is still listed, with its RVA and size but empty Bytes. The
  // path is copied because the walk goes on using it.
  void Leaf(uint32_t offset, TPeResource& path) {
    TByteCursor cursor(tree_);
    TImageResourceDataEntry data;
    if (!cursor.Seek(offset) || !cursor.ReadStruct(data)) return;
    TPeResource leaf = path;
    leaf.DataRva = data.OffsetToData;
    leaf.Size = data.Size;
    leaf.Bytes = image_.RvaToBytes(data.OffsetToData, data.Size);
    out_.push_back(std::move(leaf));
  }

  std::span<const uint8_t> tree_;
  std::vector<TPeResource>& out_;
  const TPeImage& image_;
  std::set<uint32_t> visited_;
  // Directories of a damaged tree may overlap and share entries: no more entries are taken
  // than the tree has room for.
  size_t budget_;
};

}  // namespace

void TPeImage::ReadResources() const {
  resourceList_.emplace();
  TImageDataDirectory dir = DataDirectory(kImageDirectoryEntryResource);
  if (dir.VirtualAddress == 0) return;
  std::optional<uint32_t> start = RvaToFileOffset(dir.VirtualAddress);
  if (!start) return;
  // The tree may reach to the end of its section's raw data, whatever the directory's size;
  // the start lies inside that raw data and inside the file.
  const TImageSectionHeader& h = SectionOfRva(dir.VirtualAddress)->Header;
  // The end is cut to the file size, since a section header may claim more raw data than the file
  // holds.
  size_t end = static_cast<size_t>(std::min<uint64_t>(bytes_.size(), uint64_t{h.PointerToRawData} + h.SizeOfRawData));
  TPeResource path;
  TResourceWalk walk(bytes_.subspan(*start, end - *start), resourceList_->items_, *this);
  walk.Directory(0, 0, path);
}

// DVCLAL is enough by itself; without it, both package resources must be present. The first call
// reads the resource tree.
bool TPeBorImage::IsBorlandImage() const {
  const TPeResourceList& resources = ResourceList();
  return resources.Find(kRtRcData, "DVCLAL") ||
         (resources.Find(kRtRcData, "PACKAGEINFO") && resources.Find(kRtRcData, "PACKAGEOPTIONS"));
}

TPeBorTD32Image::TPeBorTD32Image(bool raiseExceptions) : TPeBorImage(raiseExceptions) {}

TPeBorTD32Image::~TPeBorTD32Image() = default;

std::vector<uint32_t> TPeBorTD32Image::SectionRvas() const {
  std::vector<uint32_t> rvas;
  for (const TPeSection& s : Sections()) rvas.push_back(s.Header.VirtualAddress);
  return rvas;
}

// Accepts a Borland image with exactly one debug entry, of type 0, and finds the data by its RVA,
// not its file pointer. Anything else gives an empty span, which sends ImageOpened on to the other
// sources.
std::span<const uint8_t> TPeBorTD32Image::TD32DataInImage() const {
  if (!IsBorlandImage()) return {};
  const TPeDebugList& debug = DebugList();
  if (debug.size() != 1 || debug[0].Type != 0) return {};
  std::optional<uint32_t> offset = RvaToFileOffset(debug[0].AddressOfRawData);
  if (!offset || uint64_t{*offset} + debug[0].SizeOfData > Bytes().size()) return {};
  return Bytes().subspan(*offset, debug[0].SizeOfData);
}

// Data inside the image comes first, then a sibling ".tds", or the supplied bytes for an image
// without a file name. Finding none is no error: the image stays Ok, without a scanner.
void TPeBorTD32Image::ImageOpened() {
  std::span<const uint8_t> data = TD32DataInImage();
  fromTds_ = false;
  if (!IsTD32DebugInfoValid(data)) {
    data = {};
    fromTds_ = true;
    std::string tdsName = FileName().empty() ? std::string() : FindSiblingWithExtension(FileName(), ".tds");
    if (!tdsName.empty() && FileSize(tdsName) > 0) {
      try {
        // The mapping is kept in a member because the data, and the scanner built on it, need it
        // after this method returns.
        tdsMapping_ = std::make_unique<TFileMapping>(tdsName);
        data = tdsMapping_->Bytes();
      } catch (const Exception&) {
        // A ".tds" that cannot be read is no TD32 information.
        tdsMapping_.reset();
      }
    } else if (FileName().empty()) {
      data = tdsBytes_;
    }
    // This tests whatever the second source gave, including nothing, and undoes the mapping and
    // the flag set in advance above.
    if (!IsTD32DebugInfoValid(data)) {
      tdsMapping_.reset();
      fromTds_ = false;
      return;
    }
  }
  td32Data_ = data;
  scanner_ = std::make_unique<TTD32InfoScanner>(data, TTD32SegmentMap(SectionRvas()));
}

// Released in reverse order: the scanner, then the view of the data, then the mapping beneath
// them. The supplied bytes in tdsBytes_ are left in place.
void TPeBorTD32Image::ImageClosing() {
  scanner_.reset();
  td32Data_ = {};
  tdsMapping_.reset();
  fromTds_ = false;
}
