#include "debuginfo/MapScanner.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "foundation/Exceptions.h"
#include "foundation/FileMapping.h"
#include "foundation/FileSystem.h"
#include "foundation/TextConv.h"

// A detailed MAP file, as the Delphi linker writes it, holds five sections in this order,
// each found by its header line; entry lines begin with a digit:
//
//    Start         Length     Name                   Class
//    0001:00401000 0003FED8H .text                   CODE
//   Detailed map of segments
//    0001:00000000 00000238 C=CODE     S=.text    G=(none)   M=System   ACBP=A9
//     Address             Publics by Name
//    0001:0003FEB8       .dbxoodbc.@GetPackageInfoTable
//     Address             Publics by Value
//    0001:00000000       System.AllocMem
//   Line numbers for SysInit(SysInit.pas) segment .text
//      313 0001:00000238   314 0001:0000023B   315 0001:0000023E
//
// For 64-bit targets recent linkers write the segment table's starts with 16 digits
// (0001:0000000000401000); every other offset keeps 8.
//
// Blank lines may stand anywhere between entries. A section whose header is missing makes it
// and every later section empty, since the header search runs to the end of the text.

namespace {

enum : uint8_t { kWhite = 1, kEol = 2, kDigit = 4, kHexDigit = 8 };

constexpr std::array<uint8_t, 256> MakeCharClasses() {
  std::array<uint8_t, 256> classes{};
  for (int c = 9; c <= 13; ++c) classes[c] |= kWhite;
  classes[' '] |= kWhite;
  classes['\r'] |= kEol;
  classes['\n'] |= kEol;
  for (int c = '0'; c <= '9'; ++c) classes[c] |= kDigit | kHexDigit;
  for (int c = 'A'; c <= 'F'; ++c) classes[c] |= kHexDigit;
  for (int c = 'a'; c <= 'f'; ++c) classes[c] |= kHexDigit;
  return classes;
}

constexpr std::array<uint8_t, 256> MakeHexValues() {
  std::array<uint8_t, 256> values{};
  for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) values[c] = static_cast<uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<uint8_t>(c - 'a' + 10);
  return values;
}

constexpr std::array<uint8_t, 256> kCharClasses = MakeCharClasses();
constexpr std::array<uint8_t, 256> kHexValues = MakeHexValues();

inline bool IsWhite(uint8_t c) { return kCharClasses[c] & kWhite; }
inline bool IsEol(uint8_t c) { return kCharClasses[c] & kEol; }
inline bool IsDigit(uint8_t c) { return kCharClasses[c] & kDigit; }
inline bool IsHexDigit(uint8_t c) { return kCharClasses[c] & kHexDigit; }

using THeaderWords = std::array<std::string_view, 4>;

// The reading primitives. None of them moves past the end of the text.
class TMapCursor {
 public:
  explicit TMapCursor(std::span<const uint8_t> text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  bool AtEnd() const { return p_ >= end_; }
  bool AtDigit() const { return p_ < end_ && IsDigit(*p_); }
  TMapText Position() const { return static_cast<TMapText>(p_ - begin_); }

  void SkipWhitespace() {
    while (p_ < end_ && IsWhite(*p_)) ++p_;
  }

  void SkipToNextLine() {
    if (p_ >= end_) return;
    const void* lf = std::memchr(p_, '\n', static_cast<size_t>(end_ - p_));
    const uint8_t* lineEnd = lf ? static_cast<const uint8_t*>(lf) : end_;
    const void* cr = std::memchr(p_, '\r', static_cast<size_t>(lineEnd - p_));
    p_ = cr ? static_cast<const uint8_t*>(cr) : lineEnd;
    SkipWhitespace();
  }

  size_t Remaining() const { return static_cast<size_t>(end_ - p_); }

  std::string_view ReadTextLine() {
    const uint8_t* start = p_;
    while (p_ < end_ && !IsEol(*p_) && *p_ != 0) ++p_;
    return {reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start)};
  }

  uint32_t ReadDecimal() {
    uint32_t value = 0;
    while (p_ < end_ && IsDigit(*p_)) value = value * 10 + (*p_++ - '0');
    return value;
  }

  // A trailing "H" (0000C2E4H) is stepped over.
  uint32_t ReadHex() {
    uint32_t value = 0;
    while (p_ < end_ && IsHexDigit(*p_)) value = value * 16 + kHexValues[*p_++];
    if (p_ < end_ && (*p_ == 'H' || *p_ == 'h')) ++p_;
    return value;
  }

  TMapAddress ReadAddress() {
    TMapAddress address;
    address.SegmentNumber = static_cast<uint16_t>(ReadHex());
    if (p_ < end_ && *p_ == ':') {
      ++p_;
      address.SegmentOffset = ReadHex();
    }
    return address;
  }

  // One segment-table entry up to its length: the start has at most 16 digits (8 or 16 as
  // linkers write them), the length at most 8. False, at an unknown place on the line, for
  // anything else.
  bool ReadSegmentClass(uint16_t& segmentNumber, uint64_t& start, uint32_t& length) {
    uint64_t value = 0;
    if (ReadHexDigits(value) > 4) return false;
    segmentNumber = static_cast<uint16_t>(value);
    if (p_ >= end_ || *p_ != ':') return false;
    ++p_;
    size_t digits = ReadHexDigits(start);
    if (digits == 0 || digits > 16) return false;
    if (!SkipBlanks()) return false;
    digits = ReadHexDigits(value);
    if (digits == 0 || digits > 8) return false;
    length = static_cast<uint32_t>(value);
    if (p_ < end_ && (*p_ == 'H' || *p_ == 'h')) ++p_;
    return true;
  }

  // A name on the current line; false, without moving past the line's end, when none is left.
  bool ReadNameOnLine(TMapText& position) {
    if (!SkipBlanks()) return false;
    position = ReadName();
    return true;
  }

  TMapText ReadName() {
    SkipWhitespace();
    TMapText position = Position();
    while (p_ < end_ && !IsWhite(*p_)) ++p_;
    return position;
  }

  // A name that ends its line: the line is skipped next, so its end need not be found.
  TMapText ReadLastName() {
    SkipWhitespace();
    return Position();
  }

  // Steps past "<letter>=" on the current line; false, leaving the position at the line's
  // end, when the line has none.
  bool FindParameter(char letter) {
    while (p_ < end_ && !IsEol(*p_)) {
      if (*p_ == letter && p_ + 1 < end_ && p_[1] == '=') {
        p_ += 2;
        return true;
      }
      ++p_;
    }
    return false;
  }

  // The position of the first "(" on the rest of the current line, without moving.
  TMapText FindOpeningParenthesis() const {
    for (const uint8_t* q = p_; q < end_ && !IsEol(*q); ++q)
      if (*q == '(') return static_cast<TMapText>(q - begin_);
    return kNoMapText;
  }

  // Each word must occur in the line, its first occurrence after the previous word's.
  bool FindHeader(const THeaderWords& words) {
    while (p_ < end_) {
      std::string_view line = ReadTextLine();
      if (LineHasWords(line, words)) {
        SkipWhitespace();
        return true;
      }
      SkipToNextLine();
    }
    return false;
  }

  bool MatchPrefix(std::string_view prefix) {
    if (AtEnd()) return false;
    SkipWhitespace();
    bool matched = static_cast<size_t>(end_ - p_) >= prefix.size() &&
                   std::memcmp(p_, prefix.data(), prefix.size()) == 0;
    if (matched) p_ += prefix.size();
    SkipWhitespace();
    return matched;
  }

 private:
  static bool LineHasWords(std::string_view line, const THeaderWords& words) {
    size_t previous = 0;
    bool first = true;
    for (std::string_view word : words) {
      size_t at = line.find(word);
      if (at == std::string_view::npos || (!first && at <= previous)) return false;
      previous = at;
      first = false;
    }
    return true;
  }

  // Stops at 16 digits, so the value cannot overflow; returns how many there were, a 17th
  // included.
  size_t ReadHexDigits(uint64_t& value) {
    value = 0;
    size_t digits = 0;
    while (p_ < end_ && IsHexDigit(*p_) && digits < 17) {
      if (digits < 16) value = value * 16 + kHexValues[*p_];
      ++p_;
      ++digits;
    }
    return digits;
  }

  // Blanks that stay on the current line; true when at least one was there and something
  // other than the line's end follows.
  bool SkipBlanks() {
    const uint8_t* start = p_;
    while (p_ < end_ && IsWhite(*p_) && !IsEol(*p_)) ++p_;
    return p_ > start && p_ < end_ && !IsEol(*p_);
  }

  const uint8_t* begin_;
  const uint8_t* p_;
  const uint8_t* end_;
};

bool StartsWith(std::span<const uint8_t> text, TMapText position, std::string_view prefix) {
  if (position == kNoMapText || position > text.size() || text.size() - position < prefix.size()) return false;
  return std::memcmp(text.data() + position, prefix.data(), prefix.size()) == 0;
}

// Over an array sorted by offset: the entry at x, or else the last one below it; -1 when
// none. Differences are taken as signed 32-bit numbers, as the format's own readers do.
template <class T>
int NearestLower(const std::vector<T>& items, uint32_t x) {
  int low = 0;
  int high = static_cast<int>(items.size()) - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    int32_t d = static_cast<int32_t>(items[static_cast<size_t>(middle)].CodeOffset - x);
    if (d < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (d == 0) return middle;
    }
  }
  return high;
}

// Each segment's entries mostly come in order already, and segments rarely overlap: group
// the entries by segment, segments by their first offset, and sort fully only when that is
// not enough.
template <class T, class Key>
void SortBy(std::vector<T>& items, Key key) {
  auto less = [&](const T& a, const T& b) { return key(a) < key(b); };
  if (std::is_sorted(items.begin(), items.end(), less)) return;
  std::vector<std::pair<uint32_t, uint16_t>> segments;  // first offset, number
  for (const T& item : items)
    if (std::none_of(segments.begin(), segments.end(), [&](const auto& s) { return s.second == item.SegmentNumber; })) {
      if (segments.size() == 16) return std::stable_sort(items.begin(), items.end(), less);
      segments.push_back({key(item), item.SegmentNumber});
    }
  std::stable_sort(segments.begin(), segments.end());
  std::vector<T> grouped;
  grouped.reserve(items.size());
  for (const auto& segment : segments)
    for (const T& item : items)
      if (item.SegmentNumber == segment.second) grouped.push_back(item);
  items.swap(grouped);
  if (!std::is_sorted(items.begin(), items.end(), less)) std::stable_sort(items.begin(), items.end(), less);
}

// Arrays are reserved from estimates; give back the spare room only when it is large.
template <class T>
void Trim(std::vector<T>& items) {
  if (items.capacity() - items.size() > items.size() / 4 + 1024) items.shrink_to_fit();
}

}  // namespace

TAbstractMapParser::TAbstractMapParser(std::span<const uint8_t> text) { SetText(text); }

TAbstractMapParser::TAbstractMapParser(const std::string& fileName) {
  if (!FileExists(fileName)) {
    fileFound_ = false;
    return;
  }
  mapping_ = std::make_unique<TFileMapping>(fileName);
  SetText(mapping_->Bytes());
}

TAbstractMapParser::~TAbstractMapParser() = default;

void TAbstractMapParser::SetText(std::span<const uint8_t> text) {
  // Text positions are 32-bit, with one value kept for "no position".
  if (text.size() >= kNoMapText) throw EReadError("MAP file too large");
  text_ = text;
}

void TAbstractMapParser::ParseMap() {
  TMapCursor cursor(text_);

  if (cursor.FindHeader({"Start", "Length", "Name", "Class"})) {
    std::optional<uint64_t> firstStart;
    while (cursor.AtDigit()) {
      uint16_t segmentNumber = 0;
      uint64_t start = 0;
      uint32_t length = 0;
      TMapText nameText = kNoMapText, classText = kNoMapText;
      bool readable = cursor.ReadSegmentClass(segmentNumber, start, length) && cursor.ReadNameOnLine(nameText) &&
                      cursor.ReadNameOnLine(classText);
      // Code offsets are 32-bit: a start 4 GB or more from the first could not be told from a
      // near one. Such a line, like one that cannot be read, is left out.
      uint64_t first = firstStart.value_or(start);
      if (readable && (start >= first ? start - first : first - start) <= 0xFFFFFFFFu) {
        firstStart = first;
        AddSegmentClass(segmentNumber, start, length, nameText, classText);
      }
      cursor.SkipToNextLine();
    }
  }

  if (cursor.FindHeader({"Detailed", "map", "of", "segments"})) {
    while (cursor.AtDigit()) {
      TMapAddress address = cursor.ReadAddress();
      cursor.SkipWhitespace();
      uint32_t length = cursor.ReadHex();
      // An entry without its class or unit parameter is dropped.
      if (cursor.FindParameter('C')) {
        TMapText classText = cursor.ReadName();
        if (cursor.FindParameter('M')) AddSegment(address, length, classText, cursor.ReadLastName());
      }
      cursor.SkipToNextLine();
    }
  }

  if (cursor.FindHeader({"Address", "Publics", "by", "Name"})) {
    while (cursor.AtDigit()) {
      TMapAddress address = cursor.ReadAddress();
      AddPublicByName(address, cursor.ReadLastName());
      cursor.SkipToNextLine();
    }
  }

  if (cursor.FindHeader({"Address", "Publics", "by", "Value"})) {
    while (cursor.AtDigit()) {
      TMapAddress address = cursor.ReadAddress();
      AddPublicByValue(address, cursor.ReadLastName());
      cursor.SkipToNextLine();
    }
  }

  // Line numbers for SysInit(SysInit.pas) segment .text
  ExpectLineNumbers(cursor.Remaining());
  while (cursor.MatchPrefix("Line numbers for")) {
    lastUnitText_ = cursor.Position();
    lastFileText_ = cursor.FindOpeningParenthesis();
    cursor.SkipToNextLine();
    BeginLineNumberUnit(lastUnitText_, lastFileText_);
    do {
      cursor.SkipWhitespace();
      uint32_t lineNumber = cursor.ReadDecimal();
      cursor.SkipWhitespace();
      TMapAddress address = cursor.ReadAddress();
      cursor.SkipWhitespace();
      AddLineNumber(lineNumber, address);
    } while (cursor.AtDigit());
  }
}

uint32_t TAbstractMapParser::ToRelative(uint64_t value) const {
  if (!segmentTable_.empty() && segmentTable_[0].MapStart != 0)
    return static_cast<uint32_t>(value - segmentTable_[0].MapStart);
  return static_cast<uint32_t>(value);
}

int TAbstractMapParser::FindSegmentClass(const TMapAddress& address) const {
  for (size_t i = 0; i < segmentTable_.size(); ++i) {
    const TMapSegmentClass& segmentClass = segmentTable_[i];
    if (segmentClass.SegmentNumber == address.SegmentNumber && segmentClass.SegmentLength > address.SegmentOffset)
      return static_cast<int>(i);
  }
  return -1;
}

bool TAbstractMapParser::IsCodeClassText(TMapText classText) const {
  return StartsWith(text_, classText, "CODE") || StartsWith(text_, classText, "ICODE");
}

std::string TAbstractMapParser::MapStringToText(TMapText position, bool spacesAllowed) const {
  if (position == kNoMapText || position >= text_.size()) return {};
  const uint8_t* start = text_.data() + position;
  const uint8_t* end = text_.data() + text_.size();
  const uint8_t* stop = start;
  if (*start == '(') {
    stop = ++start;
    while (stop < end && *stop != ')' && !IsEol(*stop)) ++stop;
  } else if (spacesAllowed) {
    while (stop < end && *stop != '(' && !IsEol(*stop)) ++stop;
  } else {
    while (stop < end && *stop != '(' && !IsWhite(*stop)) ++stop;
  }
  return AnsiToUtf8({reinterpret_cast<const char*>(start), static_cast<size_t>(stop - start)});
}

TMapScanner::TMapScanner(std::span<const uint8_t> text) : TAbstractMapParser(text) { Scan(); }

TMapScanner::TMapScanner(const std::string& fileName) : TAbstractMapParser(fileName) { Scan(); }

void TMapScanner::Scan() {
  ParseMap();
  SortBy(lines_, [](const TMapLineNumber& e) { return e.CodeOffset; });
  SortBy(publics_, [](const TMapProcName& e) { return e.CodeOffset; });
  SortBy(sourceFiles_, [](const TMapProcName& e) { return e.CodeOffset; });
  SortBy(codeSegments_, [](const TMapSegment& e) { return e.CodeStart; });
  Trim(lines_);
  Trim(publics_);
  Trim(sourceFiles_);
  Trim(codeSegments_);
}

void TMapScanner::AddSegmentClass(uint16_t segmentNumber, uint64_t start, uint32_t length, TMapText nameText,
                                  TMapText classText) {
  segmentTable_.push_back({segmentNumber, start, 0, length, nameText, classText});
  segmentTable_.back().CodeStart = ToRelative(start);
}

// ICODE (.itext, Delphi 2006 and later) holds unit initialization code and the main
// program block: it is code as much as CODE is.
void TMapScanner::AddSegment(const TMapAddress& address, uint32_t length, TMapText classText, TMapText unitText) {
  if (!IsCodeClassText(classText)) return;
  int found = FindSegmentClass(address);
  if (found < 0) return;
  uint32_t start = ToRelative(segmentTable_[static_cast<size_t>(found)].MapStart + address.SegmentOffset);
  codeSegments_.push_back({address.SegmentNumber, start, start + length, unitText});
}

// Publics by name list the same symbols as publics by value: count them to reserve room.
void TMapScanner::AddPublicByName(const TMapAddress&, TMapText) { ++publicsByName_; }

// A line-number pair takes at least 15 bytes ("1 0001:00000001" and a blank).
void TMapScanner::ExpectLineNumbers(size_t remainingBytes) { lines_.reserve(remainingBytes / 15); }

// Data symbols are left out: maps that start every segment at 0 put them in the same offset
// space as code, where they would name code offsets.
void TMapScanner::AddPublicByValue(const TMapAddress& address, TMapText nameText) {
  if (publics_.capacity() == 0) publics_.reserve(publicsByName_);
  int found = FindSegmentClass(address);
  if (found < 0) return;
  const TMapSegmentClass& segmentClass = segmentTable_[static_cast<size_t>(found)];
  if (!IsCodeClassText(segmentClass.ClassText)) return;
  publics_.push_back({address.SegmentNumber, ToRelative(segmentClass.MapStart + address.SegmentOffset), nameText});
}

void TMapScanner::BeginLineNumberUnit(TMapText, TMapText fileText) { pendingSourceFile_ = fileText; }

// A pair at offset 0 (the first byte of the first segment) is not placed.
void TMapScanner::AddLineNumber(uint32_t lineNumber, const TMapAddress& address) {
  // Pairs almost always fall in the class of the previous pair. That class answers when it
  // holds the address and no earlier class shares its segment number.
  if (lastLineClass_ >= 0) {
    const TMapSegmentClass& segmentClass = segmentTable_[static_cast<size_t>(lastLineClass_)];
    if (segmentClass.SegmentNumber == address.SegmentNumber && segmentClass.SegmentLength > address.SegmentOffset) {
      uint32_t offset = ToRelative(segmentClass.MapStart + address.SegmentOffset);
      if (offset != 0 && pendingSourceFile_ == kNoMapText) {
        lines_.push_back({address.SegmentNumber, offset, lineNumber});
        return;
      }
    }
  }
  for (size_t i = 0; i < segmentTable_.size(); ++i) {
    const TMapSegmentClass& segmentClass = segmentTable_[i];
    if (segmentClass.SegmentNumber != address.SegmentNumber || segmentClass.SegmentLength <= address.SegmentOffset)
      continue;
    uint32_t offset = ToRelative(segmentClass.MapStart + address.SegmentOffset);
    if (offset == 0) continue;
    lines_.push_back({address.SegmentNumber, offset, lineNumber});
    if (pendingSourceFile_ != kNoMapText) {
      sourceFiles_.push_back({address.SegmentNumber, offset, pendingSourceFile_});
      pendingSourceFile_ = kNoMapText;
    }
    bool sharedNumber = false;
    for (size_t j = 0; j < i; ++j) sharedNumber |= segmentTable_[j].SegmentNumber == segmentClass.SegmentNumber;
    lastLineClass_ = sharedNumber ? -1 : static_cast<int>(i);
    return;
  }
  ++badLineCount_;
}

const TMapSegment* TMapScanner::UnitAt(uint32_t x) const {
  for (auto it = codeSegments_.rbegin(); it != codeSegments_.rend(); ++it)
    if (it->CodeStart <= x && x < it->CodeEnd) return &*it;
  return nullptr;
}

uint32_t TMapScanner::UnitStartAt(uint32_t x) const {
  const TMapSegment* unit = UnitAt(x);
  return unit ? unit->CodeStart : kNoUnitStart;
}

std::string TMapScanner::UnitNameAt(uint32_t x) const {
  const TMapSegment* unit = UnitAt(x);
  return unit ? MapStringToText(unit->UnitText, false) : std::string();
}

std::string TMapScanner::ProcNameAt(uint32_t x, uint32_t& distance) const {
  distance = 0;
  const TMapSegment* unit = UnitAt(x);
  if (!unit) return {};
  int found = NearestLower(publics_, x);
  if (found < 0 || publics_[static_cast<size_t>(found)].CodeOffset < unit->CodeStart) return {};
  const TMapProcName& proc = publics_[static_cast<size_t>(found)];
  distance = x - proc.CodeOffset;
  return MapStringToText(proc.NameText, true);
}

std::string TMapScanner::SourceNameAt(uint32_t x) const {
  const TMapSegment* unit = UnitAt(x);
  if (!unit) return {};
  int found = NearestLower(sourceFiles_, x);
  if (found < 0 || sourceFiles_[static_cast<size_t>(found)].CodeOffset < unit->CodeStart) return {};
  return MapStringToText(sourceFiles_[static_cast<size_t>(found)].NameText, false);
}

int32_t TMapScanner::LineNumberAt(uint32_t x, uint32_t& distance) const {
  distance = 0;
  const TMapSegment* unit = UnitAt(x);
  if (!unit) return 0;
  int found = NearestLower(lines_, x);
  if (found < 0 || lines_[static_cast<size_t>(found)].CodeOffset < unit->CodeStart) return 0;
  const TMapLineNumber& line = lines_[static_cast<size_t>(found)];
  distance = x - line.CodeOffset;
  return static_cast<int32_t>(line.LineNo);
}

void TMapScanner::GetCodeRanges(std::vector<uint32_t>& starts, std::vector<uint32_t>& ends) const {
  for (const TMapSegment& segment : codeSegments_) {
    starts.push_back(segment.CodeStart);
    ends.push_back(segment.CodeEnd);
  }
}
