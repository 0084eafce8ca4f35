/*
 * Turns plain descriptions into little-endian bytes: one builder writes TD32 debug information,
 * the other a PE image that can carry such bytes. Both work by reserving room for a table,
 * appending what it refers to and patching in the offsets once they are known. Offsets inside a
 * TD32 subsection count from its own start and those in the directory from the first signature, so
 * a finished piece can be appended whole.
 */
#include "Td32Builder.h"

#include <algorithm>
#include <cstring>

#include "foundation/LittleEndian.h"

namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); }
void Put32(std::vector<uint8_t>& out, uint32_t v) { Put16(out, uint16_t(v)), Put16(out, uint16_t(v >> 16)); }
// Overwrites four bytes that must already exist; it never grows the vector.
void Set32(std::vector<uint8_t>& out, size_t at, uint32_t v) { PutLe32(out.data() + at, v); }
// Pads with zeros to a multiple of a: with a = 4, size 5 becomes 8 and 8 stays.
void Align(std::vector<uint8_t>& out, size_t a) { out.resize((out.size() + a - 1) / a * a, 0); }
uint32_t RoundUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// Lfo is the offset of a subsection from the start of the output, where the signature stands.
struct TEntry {
  uint16_t Kind, Module;
  uint32_t Lfo, Size;
};

// Numbers names from 1 in order of first use and gives a repeated name its old number; 0 stands
// for an empty name. The list is complete only after all modules are written, so the names
// subsections come last.
class TNames {
 public:
  uint32_t Index(const std::string& name) {
    if (name.empty()) return 0;
    auto it = std::find(names_.begin(), names_.end(), name);
    if (it != names_.end()) return uint32_t(it - names_.begin()) + 1;
    names_.push_back(name);
    return uint32_t(names_.size());
  }
  const std::vector<std::string>& All() const { return names_; }

 private:
  std::vector<std::string> names_;
};

// Writes file offsets, then for each file its block offsets, code ranges and blocks. With one file
// of one block, the file entry is at 8 and the block at 8 + 2 + 4 + 4 + 8 = 26.
std::vector<uint8_t> SrcModule(const TTd32BuilderModule& m, TNames& names) {
  std::vector<uint8_t> s;
  Put16(s, uint16_t(m.Files.size()));
  Put16(s, 0);
  size_t table = s.size();
  s.resize(s.size() + 4 * m.Files.size());
  for (size_t f = 0; f < m.Files.size(); ++f) {
    const TTd32BuilderFile& file = m.Files[f];
    Set32(s, table + 4 * f, uint32_t(s.size()));
    size_t entry = s.size();
    Put16(s, uint16_t(file.Blocks.size()));
    Put32(s, names.Index(file.Name));
    size_t blockTable = s.size();
    s.resize(s.size() + 4 * file.Blocks.size());
    for (const TTd32BuilderBlock& b : file.Blocks) Put32(s, b.Start), Put32(s, b.End);
    for (size_t i = 0; i < file.Blocks.size(); ++i) {
      const TTd32BuilderBlock& b = file.Blocks[i];
      Set32(s, blockTable + 4 * i, uint32_t(s.size()));
      Put16(s, b.Segment);
      Put16(s, uint16_t(b.Lines.size()));
      // All offsets come first, then all line numbers, as two parallel arrays of the same length.
      for (const auto& l : b.Lines) Put32(s, l.first);
      for (const auto& l : b.Lines) Put16(s, l.second);
      Align(s, 4);
    }
    (void)entry;
  }
  return s;
}

std::vector<uint8_t> AlignSym(const TTd32BuilderModule& m, TNames& names) {
  std::vector<uint8_t> s;
  Put32(s, 1);  // CodeView 4 symbol signature
  for (const TTd32BuilderProc& p : m.Procs) {
    std::vector<uint8_t> r(44, 0);
    // The length field doesn't count itself, so a 44-byte record stores 42. Fields not set here
    // stay zero.
    PutLe16(r.data(), uint16_t(r.size() - 2));
    PutLe16(r.data() + 2, p.Kind);
    PutLe32(r.data() + 16, p.Size);
    PutLe32(r.data() + 28, p.Offset);
    PutLe16(r.data() + 32, p.Segment);
    PutLe32(r.data() + 40, names.Index(p.Name));
    s.insert(s.end(), r.begin(), r.end());
  }
  for (const auto& r : m.ExtraSymbols) s.insert(s.end(), r.begin(), r.end());
  return s;
}

}  // namespace

std::vector<uint8_t> TTd32Builder::Build() const {
  std::vector<uint8_t> out(Signature.begin(), Signature.end());
  // Four bytes of signature and four for the directory's offset, which is filled in once the
  // directory is written.
  out.resize(8, 0);
  TNames names;
  std::vector<TEntry> entries;
  auto add = [&](uint16_t kind, uint16_t module, const std::vector<uint8_t>& bytes) {
    // Alignment has to come before the entry is recorded, or Lfo would point at the padding.
    Align(out, 4);
    entries.push_back({kind, module, uint32_t(out.size()), uint32_t(bytes.size())});
    out.insert(out.end(), bytes.begin(), bytes.end());
  };
  for (size_t i = 0; i < Modules.size(); ++i) {
    const TTd32BuilderModule& m = Modules[i];
    std::vector<uint8_t> mod(28, 0);
    PutLe16(mod.data() + 4, uint16_t(m.Segments.size()));
    PutLe32(mod.data() + 8, names.Index(m.Name));
    for (const TTd32BuilderSegment& seg : m.Segments)
      Put16(mod, seg.Segment), Put16(mod, seg.Flags), Put32(mod, seg.Offset), Put32(mod, seg.Size);
    add(0x120, uint16_t(i + 1), mod);
  }
  for (size_t i = 0; i < Modules.size(); ++i) {
    add(0x127, uint16_t(i + 1), SrcModule(Modules[i], names));
    add(0x125, uint16_t(i + 1), AlignSym(Modules[i], names));
  }
  // Writes a count, then each name as a length byte, its characters and a zero that the length
  // leaves out.
  auto namesSubsection = [&](size_t from, size_t to) {
    std::vector<uint8_t> s;
    Put32(s, uint32_t(to - from));
    for (size_t i = from; i < to; ++i) {
      const std::string& n = names.All()[i];
      s.push_back(uint8_t(n.size()));
      s.insert(s.end(), n.begin(), n.end());
      s.push_back(0);
    }
    add(0x130, 0, s);
  };
  size_t count = names.All().size();
  // With five names and SecondNamesFrom = 3, split is 2: names 1 and 2 go into the first
  // subsection, 3 to 5 into the second. Numbering runs on across both.
  size_t split = SecondNamesFrom > 0 ? std::min<size_t>(SecondNamesFrom - 1, count) : count;
  namesSubsection(0, split);
  if (split < count) namesSubsection(split, count);

  size_t firstCount = SplitDirectoryAfter > 0 ? std::min(SplitDirectoryAfter, entries.size()) : entries.size();
  auto directory = [&](size_t from, size_t to) {
    Align(out, 4);
    size_t at = out.size();
    Put16(out, 16), Put16(out, 12), Put32(out, uint32_t(to - from)), Put32(out, 0), Put32(out, 0);
    for (size_t i = from; i < to; ++i)
      Put16(out, entries[i].Kind), Put16(out, entries[i].Module), Put32(out, entries[i].Lfo), Put32(out, entries[i].Size);
    return at;
  };
  size_t first = directory(0, firstCount);
  Set32(out, 4, uint32_t(first));
  // Offset 8 of a directory header links to the next directory. The second directory is appended
  // before Set32 runs, so Set32 sees the buffer after any reallocation.
  if (firstCount < entries.size()) Set32(out, first + 8, uint32_t(directory(firstCount, entries.size())));
  out.insert(out.end(), Signature.begin(), Signature.end());
  // The 4 counts this field itself, so the value is the whole length and leads from the end back
  // to the first signature.
  Put32(out, uint32_t(out.size() + 4));
  return out;
}

namespace {

// The ".rsrc" tree of RT_RCDATA resources for a section at rva.
std::vector<uint8_t> ResourceSection(const std::vector<TPeBuilderResource>& resources, uint32_t rva) {
  // The high bit marks an offset to a subdirectory or a name string. For one resource named
  // DVCLAL, the name directory is at 24, the language directory at 48, the data entry at 72, the
  // string at 88 and the data at 104.
  std::vector<uint8_t> s;
  auto dirHeader = [&](uint16_t named, uint16_t ids) {
    s.resize(s.size() + 12, 0);
    Put16(s, named), Put16(s, ids);
  };
  size_t n = resources.size();
  dirHeader(0, 1);
  Put32(s, kRtRcData), Put32(s, 0x80000000u | 24);
  dirHeader(uint16_t(n), 0);  // at 24
  size_t typeEntries = s.size();
  s.resize(s.size() + 8 * n);
  std::vector<size_t> dataEntries(n);
  for (size_t i = 0; i < n; ++i) {
    Set32(s, typeEntries + 8 * i + 4, 0x80000000u | uint32_t(s.size()));
    dirHeader(0, 1);
    Put32(s, 0);
    dataEntries[i] = s.size();
    Put32(s, 0);
  }
  for (size_t i = 0; i < n; ++i) {
    Set32(s, dataEntries[i], uint32_t(s.size()));
    s.resize(s.size() + 16, 0);
  }
  for (size_t i = 0; i < n; ++i) {
    Set32(s, typeEntries + 8 * i, 0x80000000u | uint32_t(s.size()));
    Put16(s, uint16_t(resources[i].Name.size()));
    for (char c : resources[i].Name) Put16(s, uint8_t(c));
  }
  for (size_t i = 0; i < n; ++i) {
    Align(s, 4);
    uint32_t leaf = GetLe32(s.data() + dataEntries[i]);
    // Unlike the other offsets in the tree, which count from the section's start, this one is an
    // RVA.
    Set32(s, leaf, rva + uint32_t(s.size()));
    Set32(s, leaf + 4, uint32_t(resources[i].Data.size()));
    s.insert(s.end(), resources[i].Data.begin(), resources[i].Data.end());
  }
  return s;
}

}  // namespace

std::vector<uint8_t> TPeBuilder::Build() const {
  constexpr uint32_t kFileAlignment = 0x200, kSectionAlignment = 0x1000;
  std::vector<TPeBuilderSection> sections = Sections;
  int rsrcIndex = -1, debugIndex = -1;
  if (!Resources.empty()) {
    rsrcIndex = int(sections.size());
    sections.push_back({".rsrc", {}, 0, 0x40000040});
  }
  if (!DebugEntries.empty()) {
    debugIndex = int(sections.size());
    sections.push_back({BorlandDebugDirectory ? ".debug" : ".rdata", {}, 0, 0x42000040});
  }
  // Generated sections need their RVA; their sizes do not depend on it.
  auto rvaOf = [&](int index) {
    // An empty section still takes a page, so no two share an RVA. Passing the section count gives
    // the end of the image.
    uint32_t rva = kSectionAlignment;
    for (int i = 0; i < index; ++i) {
      uint32_t size = sections[i].VirtualSize ? sections[i].VirtualSize : uint32_t(sections[i].Data.size());
      rva += RoundUp(std::max<uint32_t>(size, 1), kSectionAlignment);
    }
    return rva;
  };
  // Must be filled before the debug section is placed, whose RVA depends on this section's size.
  if (rsrcIndex >= 0) {
    sections[rsrcIndex].Data = ResourceSection(Resources, 0);
    sections[rsrcIndex].Data = ResourceSection(Resources, rvaOf(rsrcIndex));
  }
  std::vector<TImageDebugDirectory> debug = DebugEntries;
  if (debugIndex >= 0) {
    uint32_t rva = rvaOf(debugIndex);
    // Entries take 28 bytes each but 32 are reserved, so two entries end at 56 and the data starts
    // at 64.
    uint32_t dataAt = uint32_t(32 * debug.size());
    if (!DebugData.empty()) debug[0].AddressOfRawData = rva + dataAt, debug[0].SizeOfData = uint32_t(DebugData.size());
    std::vector<uint8_t>& d = sections[debugIndex].Data;
    d.resize(dataAt, 0);
    std::memcpy(d.data(), debug.data(), 28 * debug.size());
    d.insert(d.end(), DebugData.begin(), DebugData.end());
  }

  uint32_t optionalSize = Pe64 ? sizeof(TImageOptionalHeader64) : sizeof(TImageOptionalHeader32);
  // DOS header, signature, file header, optional header and section table; the first three add up
  // to the 88 used as an offset below.
  uint32_t headersEnd = 64 + 4 + 20 + optionalSize + 40 * uint32_t(sections.size());
  uint32_t sizeOfHeaders = RoundUp(headersEnd, kFileAlignment);
  std::vector<uint8_t> out(sizeOfHeaders, 0);
  std::vector<TImageSectionHeader> headers(sections.size());
  uint32_t raw = sizeOfHeaders;
  for (size_t i = 0; i < sections.size(); ++i) {
    TImageSectionHeader& h = headers[i];
    h = {};
    std::memcpy(h.Name, sections[i].Name.data(), std::min<size_t>(8, sections[i].Name.size()));
    h.VirtualSize = sections[i].VirtualSize ? sections[i].VirtualSize : uint32_t(sections[i].Data.size());
    h.VirtualAddress = rvaOf(int(i));
    h.SizeOfRawData = RoundUp(uint32_t(sections[i].Data.size()), kFileAlignment);
    // A section without data takes no file space and gets a file pointer of 0.
    h.PointerToRawData = h.SizeOfRawData ? raw : 0;
    h.Characteristics = sections[i].Characteristics;
    out.resize(raw + h.SizeOfRawData, 0);
    std::copy(sections[i].Data.begin(), sections[i].Data.end(), out.begin() + raw);
    raw += h.SizeOfRawData;
  }
  out.insert(out.end(), Appended.begin(), Appended.end());

  PutLe16(out.data(), kImageDosSignature);
  PutLe32(out.data() + 60, 64);
  PutLe32(out.data() + 64, kImageNtSignature);
  TImageFileHeader fh = {};
  fh.Machine = Machine;
  fh.NumberOfSections = uint16_t(sections.size());
  fh.SizeOfOptionalHeader = uint16_t(optionalSize);
  fh.Characteristics = 0x0102;
  std::memcpy(out.data() + 68, &fh, sizeof fh);
  uint32_t sizeOfImage = rvaOf(int(sections.size()));
  // Generic because the 32-bit and 64-bit headers are separate types with these fields in common.
  auto fill = [&](auto& oh) {
    oh.SectionAlignment = kSectionAlignment;
    oh.FileAlignment = kFileAlignment;
    oh.SizeOfImage = sizeOfImage;
    oh.SizeOfHeaders = sizeOfHeaders;
    oh.NumberOfRvaAndSizes = kImageNumberOfDirectoryEntries;
    if (rsrcIndex >= 0)
      oh.DataDirectory[kImageDirectoryEntryResource] = {headers[rsrcIndex].VirtualAddress,
                                                        uint32_t(sections[rsrcIndex].Data.size())};
    // For one entry the size is 1 in the Borland form and 28 otherwise.
    if (debugIndex >= 0)
      oh.DataDirectory[kImageDirectoryEntryDebug] = {
          headers[debugIndex].VirtualAddress,
          BorlandDebugDirectory ? uint32_t(debug.size()) : uint32_t(28 * debug.size())};
    std::memcpy(out.data() + 88, &oh, sizeof oh);
  };
  if (Pe64) {
    TImageOptionalHeader64 oh = {};
    oh.Magic = kImageNtOptionalHdr64Magic;
    oh.ImageBase = 0x140000000ull;
    fill(oh);
  } else {
    TImageOptionalHeader32 oh = {};
    oh.Magic = kImageNtOptionalHdr32Magic;
    oh.ImageBase = 0x400000;
    fill(oh);
  }
  std::memcpy(out.data() + 88 + optionalSize, headers.data(), 40 * headers.size());
  return out;
}

TPeBuilder DelphiLikeImage() {
  TPeBuilder pe;
  // Only 0x200 bytes are stored, but the virtual size moves the next section to 0x1000 + 0x20000 =
  // 0x21000.
  pe.Sections.push_back({".text", std::vector<uint8_t>(0x200, 0xC3), 0x20000, 0x60000020});
  pe.Sections.push_back({".itext", std::vector<uint8_t>(0x200, 0xC3), 0xC70, 0x60000020});
  pe.Sections.push_back({".data", std::vector<uint8_t>(0x200, 0), 0, 0xC0000040});
  return pe;
}
