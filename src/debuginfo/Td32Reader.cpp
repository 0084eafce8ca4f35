#include "debuginfo/Td32Reader.h"

#include <algorithm>
#include <set>

#include "foundation/ByteCursor.h"
#include "foundation/Exceptions.h"
#include "foundation/StrUtils.h"
#include "foundation/TextConv.h"

// TD32 layout (all numbers little-endian, offsets "lfo" from the first byte of the data):
//   header:   signature "FB09" or "FB0A", 32-bit lfo of the first subsection directory
//   trailer:  the last 8 bytes, a signature and the 32-bit distance from the end back to
//             the first byte
//   directory (chained): u16 header size, u16 entry size (12), u32 entry count, u32 lfo of
//             the next directory (0: last), u32 flags; entries from byte 16: u16 kind,
//             u16 module index, u32 lfo, u32 size
//   sstNames (0x130): u32 count, then per name a length byte, the bytes, a zero byte; all
//             sstNames form one list indexed from 1
//   sstModule (0x120): u16 overlay, u16 library, u16 segment count (4), u16 style, u32 name
//             index (8), u32 time, 12 reserved; from byte 28 the segments: u16 segment,
//             u16 flags (1: code), u32 offset, u32 size
//   sstSrcModule (0x127): u16 file count, u16 segment count, u32 file entry offsets; a file
//             entry: u16 block count b, u32 name index, b u32 line block offsets, b pairs of
//             u32 start and end; a line block: u16 segment, u16 pair count p, p u32 offsets,
//             p u16 line numbers (offsets inside the subsection)
//   sstAlignSym (0x125): 4-byte signature, then records of u16 length (not counting
//             itself) and u16 kind; fields by kind are read in ReadSymbol
//   sstGlobalTypes (0x12B): walked, nothing kept

namespace {

constexpr uint16_t kSstModule = 0x120;
constexpr uint16_t kSstAlignSym = 0x125;
constexpr uint16_t kSstSrcModule = 0x127;
constexpr uint16_t kSstGlobalTypes = 0x12B;
constexpr uint16_t kSstNames = 0x130;
constexpr uint32_t kDirectoryHeaderSize = 16;
constexpr uint32_t kDirectoryEntrySize = 12;
constexpr uint32_t kModuleSegmentsAt = 28;
constexpr uint32_t kSegmentEntrySize = 12;
// Code offsets count from the first section, which starts at this RVA.
constexpr uint32_t kFirstSectionRva = 0x1000;

bool IsSignature(std::span<const uint8_t> data, uint64_t at) {
  if (at + 4 > data.size()) return false;
  const uint8_t* s = data.data() + at;
  return s[0] == 'F' && s[1] == 'B' && s[2] == '0' && (s[3] == '9' || s[3] == 'A');
}

uint16_t Le16(std::span<const uint8_t> data, uint64_t at) { return TByteCursor::Le16At(data, at); }
uint32_t Le32(std::span<const uint8_t> data, uint64_t at) { return TByteCursor::Le32At(data, at); }

}  // namespace

bool IsTD32DebugInfoValid(std::span<const uint8_t> data) {
  size_t n = data.size();
  if (n <= 8 || !IsSignature(data, n - 8)) return false;
  uint32_t distance = Le32(data, n - 4);
  return distance <= n && IsSignature(data, n - distance);
}

namespace {

// The length of "@" + the unit name with its dots as "@" + "@" at the start of a mangled
// name, or 0 when the name does not start so.
size_t MangledUnitPrefix(std::string_view name, std::string_view unitName) {
  if (unitName.empty() || name.size() < unitName.size() + 2 || name[unitName.size() + 1] != '@') return 0;
  for (size_t i = 0; i < unitName.size(); ++i) {
    char c = unitName[i];
    if (c == '.' ? name[i + 1] != '@' : AsciiUpper(c) != AsciiUpper(name[i + 1])) return 0;
  }
  return unitName.size() + 2;
}

// No index helps here: the scanner and the walk both collect the segments from the lists.
void AppendCodeRanges(const TTD32InfoParser& parser, std::vector<uint32_t>& starts, std::vector<uint32_t>& ends) {
  if (!parser.TD32Valid()) return;
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  for (const TModuleInfo& m : parser.Modules())
    for (const TTD32SegmentInfo& s : m.Segments)
      if ((s.Flags & 1) && s.Placed && s.Size > 0)
        ranges.emplace_back(s.CodeStart, static_cast<uint32_t>(std::min<uint64_t>(
                                             uint64_t{s.CodeStart} + s.Size, 0xFFFFFFFF)));
  std::sort(ranges.begin(), ranges.end());
  for (const auto& [start, end] : ranges) starts.push_back(start), ends.push_back(end);
}

// The 64-bit compilers name procedures the Itanium C++ way: "_ZN6System7TObject9ClassTypeEv"
// is System.TObject.ClassType with its parameter types after the "E". The parts of the
// nested name, or nothing when the name is not of that form or is cut short. Template
// arguments ("I...E") are left out; a constructor or destructor is named as Delphi names
// them by convention, and a class constructor or destructor ("v04cctr") as the MAP does.
// "@" inside a part stands for "." ("user32@dll"); "_op_" for the operators' "&op_".
std::vector<std::string> ItaniumNestedName(std::string_view name) {
  std::vector<std::string> parts;
  if (name.substr(0, 3) != "_ZN") return {};
  size_t p = 3;
  while (p < name.size() && (name[p] == 'K' || name[p] == 'V' || name[p] == 'r')) ++p;  // qualifiers
  while (p < name.size() && name[p] != 'E') {
    char c = name[p];
    if (c >= '0' && c <= '9') {
      size_t length = 0;
      while (p < name.size() && name[p] >= '0' && name[p] <= '9' && length < name.size()) length = length * 10 + (name[p++] - '0');
      if (length == 0 || length > name.size() - p) return {};
      std::string part(name.substr(p, length));
      p += length;
      for (char& ch : part)
        if (ch == '@') ch = '.';
      if (part.compare(0, 4, "_op_") == 0) part[0] = '&';
      parts.push_back(std::move(part));
    } else if (c == 'v' && p + 1 < name.size() && name[p + 1] >= '0' && name[p + 1] <= '9') {
      // A vendor's operator: its name follows its operand count.
      p += 2;
      if (name.substr(p, 5) == "4cctr") parts.push_back("Create@");
      else if (name.substr(p, 5) == "4cdtr") parts.push_back("Destroy@");
      else return {};
      p += 5;
    } else if ((c == 'C' || c == 'D') && p + 1 < name.size() && name[p + 1] >= '0' && name[p + 1] <= '9') {
      parts.push_back(c == 'C' ? "Create" : "Destroy");
      p += 2;
    } else if (c == 'I') {
      // Template arguments nest; only their end matters here.
      int depth = 0;
      for (; p < name.size(); ++p) {
        if (name[p] == 'I') ++depth;
        else if (name[p] == 'E' && --depth == 0) break;
      }
      if (p >= name.size()) return {};
      ++p;
    } else {
      return {};
    }
  }
  if (p >= name.size()) return {};
  return parts;
}

// Drops the parts that spell the unit's name ("System", "SysUtils" for System.SysUtils),
// letter case aside, and joins the rest with dots.
std::string WithoutUnitParts(const std::vector<std::string>& parts, std::string_view unitName) {
  size_t first = 0;
  size_t at = 0;
  while (first < parts.size() && at < unitName.size()) {
    size_t dot = unitName.find('.', at);
    std::string_view unitPart = unitName.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
    if (!SameText(parts[first], unitPart)) break;
    ++first;
    at = dot == std::string_view::npos ? unitName.size() : dot + 1;
  }
  if (at < unitName.size()) first = 0;  // not the whole unit name: keep every part
  // The compiler's helpers in System and SysInit are "@Name" in the MAP and "_Name" here.
  if ((SameText(unitName, "System") || SameText(unitName, "SysInit")) && first < parts.size() && parts[first][0] == '_' && parts.size() == first + 1)
    return "@" + parts[first].substr(1);
  std::string joined;
  for (size_t i = first; i < parts.size(); ++i) joined += (joined.empty() ? "" : ".") + parts[i];
  return joined;
}

}  // namespace

std::string TidyTD32ProcName(std::string_view name, std::string_view unitName) {
  if (std::vector<std::string> parts = ItaniumNestedName(name); !parts.empty()) {
    std::string tidy = WithoutUnitParts(parts, unitName);
    // The main block of a program is named after the program, as the MAP does.
    return tidy == "initialization" && !unitName.empty() ? std::string(unitName) : tidy;
  }
  // The Borland mangling of the parameter list ("$qqrxi") is not part of the name; a "$"
  // right after "@" belongs to the name ("@TObject@$bctr").
  for (size_t p = 1; p + 1 < name.size(); ++p)
    if (name[p] == '$' && name[p + 1] == 'q' && name[p - 1] != '@') {
      name = name.substr(0, p);
      break;
    }
  if (name.empty() || name[0] != '@') return std::string(name);
  // Dotted unit names (System.SysUtils) are mangled with "@" too: cutting at the second "@"
  // would leave part of the unit in the name.
  size_t rest = MangledUnitPrefix(name, unitName);
  if (rest == 0) {
    size_t second = name.find('@', 1);
    if (second == std::string_view::npos) return std::string(name);
    rest = second + 1;
  }
  std::string tidy;
  for (size_t i = rest; i < name.size(); ++i) tidy += name[i] == '@' && name[i - 1] != '@' ? '.' : name[i];
  return tidy;
}

bool TTD32SegmentMap::ToCodeOffset(uint16_t segment, uint32_t offset, uint32_t& codeOffset) const {
  if (segment == 1) {
    codeOffset = offset;
    return true;
  }
  if (segment == 0 || segment > sectionRvas_.size()) return false;
  codeOffset = sectionRvas_[segment - 1] - kFirstSectionRva + offset;
  return true;
}

TTD32InfoParser::TTD32InfoParser(std::span<const uint8_t> data, TTD32SegmentMap segments)
    : data_(data), segments_(std::move(segments)) {}

TTD32InfoParser::~TTD32InfoParser() = default;

void TTD32InfoParser::Parse() {
  valid_ = IsTD32DebugInfoValid(data_);
  if (!valid_) return;
  budget_ = data_.size();
  std::set<uint32_t> seen;  // a damaged chain may loop
  for (uint32_t dir = Le32(data_, 4); dir != 0 && seen.insert(dir).second; ) {
    TByteCursor cursor(data_);
    uint16_t headerSize, entrySize;
    uint32_t count, next, flags;
    if (!cursor.Seek(dir) || !cursor.ReadU16(headerSize) || !cursor.ReadU16(entrySize) ||
        !cursor.ReadU32(count) || !cursor.ReadU32(next) || !cursor.ReadU32(flags))
      break;
    TARVIX_ASSERT(entrySize == kDirectoryEntrySize);
    if (!cursor.Seek(uint64_t{dir} + kDirectoryHeaderSize)) break;
    count = static_cast<uint32_t>(std::min<uint64_t>(count, cursor.Remaining() / kDirectoryEntrySize));
    for (uint32_t i = 0; i < count && Spend(1); ++i) {
      uint16_t kind = 0, module = 0;
      uint32_t lfo = 0, size = 0;
      cursor.ReadU16(kind), cursor.ReadU16(module), cursor.ReadU32(lfo), cursor.ReadU32(size);
      switch (kind) {
        case kSstNames: ReadNames(lfo, size); break;
        case kSstGlobalTypes: ReadGlobalTypes(lfo, size); break;
        case kSstAlignSym: ReadSymbols(lfo, size); break;
        case kSstModule: ReadModule(lfo, size); break;
        case kSstSrcModule: ReadSourceModule(lfo, size); break;
        default: ReadOtherSubsection(lfo, size); break;
      }
    }
    dir = next;
  }
}

bool TTD32InfoParser::Spend(uint64_t n) {
  if (n > budget_) {
    budget_ = 0;
    return false;
  }
  budget_ -= n;
  return true;
}

std::span<const uint8_t> TTD32InfoParser::Subsection(uint32_t lfo, uint32_t size) const {
  if (lfo >= data_.size()) return {};
  return data_.subspan(lfo, std::min<size_t>(size, data_.size() - lfo));
}

std::string TTD32InfoParser::Names(uint32_t index) const {
  if (index >= names_.size()) return {};
  std::span<const uint8_t> bytes = names_[index];
  std::string name(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
  // C++Builder writes names in the ANSI code page.
  return IsValidUtf8(name) ? name : AnsiToUtf8(name);
}

void TTD32InfoParser::ReadNames(uint32_t lfo, uint32_t size) {
  TByteCursor cursor(Subsection(lfo, size));
  uint32_t count = 0;
  if (!cursor.ReadU32(count)) return;
  for (uint32_t i = 0; i < count && Spend(1); ++i) {
    uint8_t length;
    std::span<const uint8_t> name;
    if (!cursor.ReadU8(length) || !cursor.ReadBytes(length, name)) return;
    names_.push_back(name);
    cursor.Skip(1);
  }
}

void TTD32InfoParser::ReadGlobalTypes(uint32_t, uint32_t) {}

void TTD32InfoParser::ReadModule(uint32_t lfo, uint32_t size) {
  std::span<const uint8_t> sub = Subsection(lfo, size);
  TModuleInfo module;
  module.NameIndex = Le32(sub, 8);
  uint32_t count = Le16(sub, 4);
  TByteCursor cursor(sub);
  if (cursor.Seek(kModuleSegmentsAt))
    count = static_cast<uint32_t>(std::min<uint64_t>(count, cursor.Remaining() / kSegmentEntrySize));
  else
    count = 0;
  if (!Spend(count + 1)) return;
  module.Segments.resize(count);
  for (TTD32SegmentInfo& s : module.Segments) {
    cursor.ReadU16(s.Segment), cursor.ReadU16(s.Flags), cursor.ReadU32(s.Offset), cursor.ReadU32(s.Size);
    s.Placed = segments_.ToCodeOffset(s.Segment, s.Offset, s.CodeStart);
  }
  modules_.push_back(std::move(module));
}

void TTD32InfoParser::ReadSourceModule(uint32_t lfo, uint32_t size) {
  std::span<const uint8_t> sub = Subsection(lfo, size);
  uint32_t fileCount = std::min<uint64_t>(Le16(sub, 0), sub.size() / 4);
  for (uint32_t f = 0; f < fileCount && Spend(1); ++f) {
    uint32_t entry = Le32(sub, 4 + 4 * uint64_t{f});
    TSourceModuleInfo file;
    file.NameIndex = Le32(sub, uint64_t{entry} + 2);
    if (file.NameIndex == 0) continue;
    TByteCursor cursor(sub);
    uint16_t blocks = 0;
    if (!cursor.Seek(entry) || !cursor.ReadU16(blocks) || !cursor.Skip(4)) continue;
    uint64_t blockTable = cursor.Position();
    uint64_t rangeTable = blockTable + 4 * uint64_t{blocks};
    for (uint32_t b = 0; b < blocks && rangeTable + 8 * (b + uint64_t{1}) <= sub.size() && Spend(1); ++b) {
      uint32_t block = Le32(sub, blockTable + 4 * uint64_t{b});
      // A block holds its segment and then its pair count; a block outside the data places
      // neither its lines nor the range beside it.
      bool blockThere = uint64_t{block} + 4 <= sub.size();
      uint16_t segment = blockThere ? Le16(sub, block) : 0;
      TTD32Range range;
      uint32_t end = 0;
      range.Placed = blockThere && segments_.ToCodeOffset(segment, Le32(sub, rangeTable + 8 * uint64_t{b}), range.Start) &&
                     segments_.ToCodeOffset(segment, Le32(sub, rangeTable + 8 * uint64_t{b} + 4), end);
      range.End = end;
      file.Ranges.push_back(range);
      if (!blockThere) continue;
      uint64_t pairs = Le16(sub, uint64_t{block} + 2);
      uint64_t offsets = uint64_t{block} + 4;
      pairs = std::min<uint64_t>(pairs, (sub.size() - offsets) / 6);
      if (!Spend(pairs)) break;
      uint64_t lineNumbers = offsets + 4 * pairs;
      for (uint64_t p = 0; p < pairs; ++p) {
        TLineInfo line;
        line.LineNo = Le16(sub, lineNumbers + 2 * p);
        line.Placed = segments_.ToCodeOffset(segment, Le32(sub, offsets + 4 * p), line.Offset);
        file.Lines.push_back(line);
      }
    }
    sourceModules_.push_back(std::move(file));
  }
}

void TTD32InfoParser::ReadSymbols(uint32_t lfo, uint32_t size) {
  std::span<const uint8_t> sub = Subsection(lfo, size);
  for (uint64_t at = 4; at + 2 <= sub.size() && Spend(1); ) {
    uint64_t length = Le16(sub, at);
    std::span<const uint8_t> record = sub.subspan(at, std::min<uint64_t>(length + 2, sub.size() - at));
    if (std::unique_ptr<TSymbolInfo> symbol = ReadSymbol(record)) {
      if (symbol->SymbolType == 0x0204 || symbol->SymbolType == 0x0205)
        procedures_.push_back(static_cast<const TProcSymbolInfo*>(symbol.get()));
      symbols_.push_back(std::move(symbol));
    }
    at += length + 2;
  }
}

// Fields past a record's end (a damaged length) read as 0.
std::unique_ptr<TSymbolInfo> TTD32InfoParser::ReadSymbol(std::span<const uint8_t> r) const {
  auto data = [&](std::unique_ptr<TDataSymbolInfo> s) {
    s->Offset = Le32(r, 4), s->TypeIndex = Le32(r, 12), s->NameIndex = Le32(r, 16);
    return s;
  };
  auto proc = [&](std::unique_ptr<TProcSymbolInfo> s) {
    s->Size = Le32(r, 16), s->Offset = Le32(r, 28), s->Segment = Le16(r, 32), s->NameIndex = Le32(r, 40);
    s->Placed = segments_.ToCodeOffset(s->Segment, s->Offset, s->CodeStart);
    return s;
  };
  switch (Le16(r, 2)) {
    case 0x0003: {
      auto s = std::make_unique<TConstantSymbolInfo>();
      s->TypeIndex = Le32(r, 4), s->NameIndex = Le32(r, 8), s->Value = Le32(r, 16);
      return s;
    }
    case 0x0004: {
      auto s = std::make_unique<TUdtSymbolInfo>();
      s->TypeIndex = Le32(r, 4), s->Properties = Le16(r, 8), s->NameIndex = Le32(r, 10);
      return s;
    }
    case 0x0009: {
      auto s = std::make_unique<TObjNameSymbolInfo>();
      s->Signature = Le32(r, 4), s->NameIndex = Le32(r, 8);
      return s;
    }
    case 0x0201: return data(std::make_unique<TLDataSymbolInfo>());
    case 0x0202: return data(std::make_unique<TGDataSymbolInfo>());
    case 0x0203: return data(std::make_unique<TPublicSymbolInfo>());
    case 0x0204: return proc(std::make_unique<TLocalProcSymbolInfo>());
    case 0x0205: return proc(std::make_unique<TGlobalProcSymbolInfo>());
    case 0x0208: {
      auto s = std::make_unique<TWithSymbolInfo>();
      s->Size = Le32(r, 12), s->Offset = Le32(r, 16), s->NameIndex = Le32(r, 24);
      return s;
    }
    case 0x0209: {
      auto s = std::make_unique<TLabelSymbolInfo>();
      s->Offset = Le32(r, 4), s->NameIndex = Le32(r, 12);
      return s;
    }
    case 0x020B: {
      auto s = std::make_unique<TVftPathSymbolInfo>();
      s->Offset = Le32(r, 4), s->RootIndex = Le32(r, 12), s->PathIndex = Le32(r, 16);
      return s;
    }
    default: return nullptr;
  }
}

const TTD32SegmentInfo* TTD32ListWalk::UnitSegmentAt(uint32_t x, const TModuleInfo** module) const {
  if (!parser_.TD32Valid()) return nullptr;
  for (const TModuleInfo& m : parser_.Modules())
    for (const TTD32SegmentInfo& s : m.Segments)
      if (s.Flags == 1 && s.Placed && s.CodeStart <= x && x - s.CodeStart < s.Size) {
        *module = &m;
        return &s;
      }
  return nullptr;
}

uint32_t TTD32ListWalk::UnitStartAt(uint32_t x) const {
  const TModuleInfo* module = nullptr;
  const TTD32SegmentInfo* s = UnitSegmentAt(x, &module);
  return s ? s->CodeStart : kNoUnitStart;
}

std::string TTD32ListWalk::UnitNameAt(uint32_t x) const {
  const TModuleInfo* module = nullptr;
  return UnitSegmentAt(x, &module) ? parser_.Names(module->NameIndex) : std::string();
}

std::string TTD32ListWalk::ProcNameAt(uint32_t x, uint32_t& distance) const {
  distance = 0;
  if (!parser_.TD32Valid()) return {};
  for (const TProcSymbolInfo* p : parser_.Procedures())
    if (p->Placed && p->CodeStart <= x && x - p->CodeStart < p->Size) {
      distance = x - p->CodeStart;
      return TidyTD32ProcName(parser_.Names(p->NameIndex), UnitNameAt(p->CodeStart));
    }
  return {};
}

const TSourceModuleInfo* TTD32ListWalk::SourceAt(uint32_t x) const {
  if (!parser_.TD32Valid()) return nullptr;
  for (const TSourceModuleInfo& file : parser_.SourceModules())
    for (const TTD32Range& r : file.Ranges)
      if (r.Placed && r.Start <= x && x < r.End) return &file;
  return nullptr;
}

std::string TTD32ListWalk::SourceNameAt(uint32_t x) const {
  const TSourceModuleInfo* file = SourceAt(x);
  return file ? parser_.Names(file->NameIndex) : std::string();
}

int32_t TTD32ListWalk::LineNumberAt(uint32_t x, uint32_t& distance) const {
  distance = 0;
  const TSourceModuleInfo* file = SourceAt(x);
  if (!file) return 0;
  const std::vector<TLineInfo>& lines = file->Lines;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].Placed && lines[i].Offset == x) return static_cast<int32_t>(lines[i].LineNo);
    if (i >= 1 && lines[i - 1].Placed && lines[i].Placed && lines[i - 1].Offset < x && lines[i].Offset > x) {
      distance = x - lines[i - 1].Offset;
      return static_cast<int32_t>(lines[i - 1].LineNo);
    }
  }
  return 0;
}

void TTD32ListWalk::GetCodeRanges(std::vector<uint32_t>& starts, std::vector<uint32_t>& ends) const {
  AppendCodeRanges(parser_, starts, ends);
}

TTD32InfoScanner::TTD32InfoScanner(std::span<const uint8_t> data, TTD32SegmentMap segments)
    : TTD32InfoParser(data, std::move(segments)) {
  Parse();
  if (TD32Valid()) BuildIndexes();
}

// Each index holds the ranges its walk tests, keyed by list position, so that the smallest
// key holding x is the walk's first match.
void TTD32InfoScanner::BuildIndexes() {
  for (const TModuleInfo& m : Modules())
    for (const TTD32SegmentInfo& s : m.Segments)
      if (s.Flags == 1 && s.Placed) {
        units_.Add(s.CodeStart, uint64_t{s.CodeStart} + s.Size, static_cast<uint32_t>(unitSegments_.size()));
        unitSegments_.emplace_back(&m, &s);
      }
  units_.Build();
  for (size_t i = 0; i < Procedures().size(); ++i) {
    const TProcSymbolInfo* p = Procedures()[i];
    if (p->Placed) procs_.Add(p->CodeStart, uint64_t{p->CodeStart} + p->Size, static_cast<uint32_t>(i));
  }
  procs_.Build();
  lines_.resize(SourceModules().size());
  for (size_t f = 0; f < SourceModules().size(); ++f) {
    const TSourceModuleInfo& file = SourceModules()[f];
    for (const TTD32Range& r : file.Ranges)
      if (r.Placed) sources_.Add(r.Start, r.End, static_cast<uint32_t>(f));
    const std::vector<TLineInfo>& lines = file.Lines;
    for (size_t i = 0; i < lines.size(); ++i) {
      uint32_t key = static_cast<uint32_t>(2 * i);
      if (lines[i].Placed) lines_[f].Add(lines[i].Offset, uint64_t{lines[i].Offset} + 1, key);
      if (i >= 1 && lines[i - 1].Placed && lines[i].Placed)
        lines_[f].Add(lines[i - 1].Offset + uint64_t{1}, lines[i].Offset, key + 1);
    }
    lines_[f].Build();
  }
  sources_.Build();
}

const TTD32SegmentInfo* TTD32InfoScanner::UnitSegmentAt(uint32_t x, const TModuleInfo** module) const {
  uint32_t key = units_.Find(x);
  if (key == TFirstRangeIndex::kNone) return nullptr;
  *module = unitSegments_[key].first;
  return unitSegments_[key].second;
}

uint32_t TTD32InfoScanner::UnitStartAt(uint32_t x) const {
  const TModuleInfo* module = nullptr;
  const TTD32SegmentInfo* s = UnitSegmentAt(x, &module);
  return s ? s->CodeStart : kNoUnitStart;
}

std::string TTD32InfoScanner::UnitNameAt(uint32_t x) const {
  const TModuleInfo* module = nullptr;
  return UnitSegmentAt(x, &module) ? Names(module->NameIndex) : std::string();
}

std::string TTD32InfoScanner::ProcNameAt(uint32_t x, uint32_t& distance) const {
  distance = 0;
  uint32_t key = procs_.Find(x);
  if (key == TFirstRangeIndex::kNone) return {};
  const TProcSymbolInfo* p = Procedures()[key];
  distance = x - p->CodeStart;
  return TidyTD32ProcName(Names(p->NameIndex), UnitNameAt(p->CodeStart));
}

std::string TTD32InfoScanner::SourceNameAt(uint32_t x) const {
  uint32_t key = sources_.Find(x);
  return key == TFirstRangeIndex::kNone ? std::string() : Names(SourceModules()[key].NameIndex);
}

int32_t TTD32InfoScanner::LineNumberAt(uint32_t x, uint32_t& distance) const {
  distance = 0;
  uint32_t file = sources_.Find(x);
  if (file == TFirstRangeIndex::kNone) return 0;
  uint32_t key = lines_[file].Find(x);
  if (key == TFirstRangeIndex::kNone) return 0;
  const TLineInfo& line = SourceModules()[file].Lines[key / 2 - (key & 1)];
  distance = x - line.Offset;
  return static_cast<int32_t>(line.LineNo);
}

void TTD32InfoScanner::GetCodeRanges(std::vector<uint32_t>& starts, std::vector<uint32_t>& ends) const {
  AppendCodeRanges(*this, starts, ends);
}
