/*
 * Answers code offsets from JDBG data in two ways. TJdbgTableWalk decodes tables from their start
 * at each call and stops at the first entry above the offset; TBinDebugScanner loads the tables
 * once in its constructor and finds the same entry by binary search. In both, the last entry
 * before that stop is the candidate, and a procedure, source or line is refused when it starts
 * before the offset's unit. A change to the rules of one needs the same change in the other.
 */
#include "debuginfo/JdbgScanner.h"

#include <algorithm>
#include <unordered_map>

namespace {

std::string SymbolName(const std::string& first, const std::string& second, bool hasSecond) {
  return hasSecond ? first + "." + second : first;
}

// The code ranges of successive unit starts, as TBinDebugScanner::GetCodeRanges defines them.
class TUnitSpans {
 public:
  TUnitSpans(std::vector<uint32_t>& starts, std::vector<uint32_t>& ends) : starts_(starts), ends_(ends) {}
  void Add(uint32_t unitStart) {
    // The next start closes a range: starts 0, 0x1000, 0x1800 give [0, 0x1000) and [0x1000,
    // 0x1800), and the last unit adds none, having no recorded end. Read as signed, a repeated or
    // lower start gives no range but still becomes the base of the next difference.
    int32_t delta = static_cast<int32_t>(unitStart - previousStart_);
    previousStart_ = unitStart;
    if (delta <= 0) return;
    starts_.push_back(running_);
    ends_.push_back(running_ + static_cast<uint32_t>(delta));
    running_ += static_cast<uint32_t>(delta);
  }

 private:
  std::vector<uint32_t>& starts_;
  std::vector<uint32_t>& ends_;
  uint32_t running_ = 0;
  uint32_t previousStart_ = 0;
};

}  // namespace

// The walk.

TJdbgTableWalk::TJdbgTableWalk(std::span<const uint8_t> data) : data_(data) {
  std::optional<TJdbgHeader> header = ReadJdbgHeader(data);
  hasHeader_ = header.has_value();
  if (hasHeader_) header_ = *header;
}

TJdbgTableReader TJdbgTableWalk::Table(uint32_t TJdbgHeader::*offset, int columns) const {
  // Empty data makes Next fail at once, so the lookups need no header test of their own.
  if (!hasHeader_) return TJdbgTableReader({}, 0, columns);
  return TJdbgTableReader(data_, header_.*offset, columns);
}

std::string TJdbgTableWalk::Name(uint32_t id) const {
  if (id == 0 || !hasHeader_) return {};
  // Ids count from 1. The 64-bit sum cannot wrap, so an id too large lands past the data and
  // decodes to an empty name.
  return DecodeJdbgName(data_, uint64_t{header_.NameTableOfs} + id - 1);
}

uint32_t TJdbgTableWalk::UnitStartAt(uint32_t x) const {
  TJdbgTableReader units = Table(&TJdbgHeader::UnitTableOfs, 2);
  uint32_t start = kNoUnitStart;
  while (units.Next() && units.Value(0) <= x) start = units.Value(0);
  return start;
}

std::string TJdbgTableWalk::UnitNameAt(uint32_t x) const {
  TJdbgTableReader units = Table(&TJdbgHeader::UnitTableOfs, 2);
  uint32_t id = 0;
  while (units.Next() && units.Value(0) <= x) id = units.Value(1);
  return Name(id);
}

// The last symbol at or below x answers when it starts inside x's unit, also when it is the
// last symbol of the table.
std::string TJdbgTableWalk::ProcNameAt(uint32_t x, uint32_t& distance) const {
  distance = 0;
  uint32_t unitStart = UnitStartAt(x);
  TJdbgTableReader symbols = Table(&TJdbgHeader::SymbolTableOfs, 3);
  bool passed = false;
  uint32_t start = 0, first = 0, second = 0;
  while (symbols.Next() && symbols.Value(0) <= x) {
    passed = true;
    start = symbols.Value(0), first = symbols.Value(1), second = symbols.Value(2);
  }
  // With a unit at 0x200 and the last symbol at 0x1F0, offset 0x210 has no procedure. Below the
  // first unit unitStart is kNoUnitStart, so the same comparison refuses.
  if (!passed || start < unitStart || first == 0) return {};
  distance = x - start;
  return SymbolName(Name(first), Name(second), second != 0);
}

std::string TJdbgTableWalk::SourceNameAt(uint32_t x) const {
  uint32_t unitStart = UnitStartAt(x);
  TJdbgTableReader sources = Table(&TJdbgHeader::SourceTableOfs, 2);
  bool passed = false, stoppedAbove = false;
  uint32_t start = 0, id = 0;
  while (sources.Next()) {
    if (sources.Value(0) > x) {
      stoppedAbove = true;
      break;
    }
    passed = true;
    start = sources.Value(0), id = sources.Value(1);
  }
  // Unlike symbols and lines, a source needs a later entry above x: with sources at 0x100 and
  // 0x200, 0x150 finds the first and 0x250 finds none.
  if (!stoppedAbove || !passed || start < unitStart) return {};
  return Name(id);
}

int32_t TJdbgTableWalk::LineNumberAt(uint32_t x, uint32_t& distance) const {
  distance = 0;
  uint32_t unitStart = UnitStartAt(x);
  TJdbgTableReader lines = Table(&TJdbgHeader::LineTableOfs, 2);
  bool passed = false;
  uint32_t start = 0, line = 0;
  while (lines.Next() && lines.Value(0) <= x) {
    passed = true;
    start = lines.Value(0), line = lines.Value(1);
  }
  if (!passed || start < unitStart) return 0;
  distance = x - start;
  return static_cast<int32_t>(line);
}

void TJdbgTableWalk::GetCodeRanges(std::vector<uint32_t>& starts, std::vector<uint32_t>& ends) const {
  TJdbgTableReader units = Table(&TJdbgHeader::UnitTableOfs, 2);
  TUnitSpans spans(starts, ends);
  while (units.Next()) spans.Add(units.Value(0));
}

// The index.

void TJdbgTableIndex::Load(std::span<const uint8_t> data, uint32_t tableOfs, int columns) {
  TJdbgTableReader reader(data, tableOfs, columns);
  while (reader.Next()) {
    starts_.push_back(reader.Value(0));
    for (int c = 1; c < columns; ++c) values_[c - 1].push_back(reader.Value(c));
  }
  if (!std::is_sorted(starts_.begin(), starts_.end())) {
    // The walk stops at the first start above x even if lower ones follow. The running maximum
    // never falls and first exceeds x at that same entry, so it can be searched: starts 0x10,
    // 0x40, 0x20 give 0x10, 0x40, 0x40, and x = 0x25 stops at index 1 either way.
    reached_.resize(starts_.size());
    uint32_t highest = 0;
    for (size_t i = 0; i < starts_.size(); ++i) reached_[i] = highest = std::max(highest, starts_[i]);
  }
  starts_.shrink_to_fit();
  for (auto& column : values_) column.shrink_to_fit();
}

size_t TJdbgTableIndex::FirstAbove(uint32_t x) const {
  const std::vector<uint32_t>& bound = reached_.empty() ? starts_ : reached_;
  // The result is also the count of entries before the stop: 0 means no candidate, otherwise the
  // candidate is one less, and its start is at most x, so distances cannot wrap.
  return static_cast<size_t>(std::upper_bound(bound.begin(), bound.end(), x) - bound.begin());
}

// The scanner.

TBinDebugScanner::TBinDebugScanner(std::span<const uint8_t> data) : data_(data), formatOk_(JdbgFormatOk(data)) {
  std::optional<TJdbgHeader> header = ReadJdbgHeader(data);
  if (!header) return;
  header_ = *header;
  units_.Load(data, header_.UnitTableOfs, 2);
  sources_.Load(data, header_.SourceTableOfs, 2);
  symbols_.Load(data, header_.SymbolTableOfs, 3);
  lines_.Load(data, header_.LineTableOfs, 2);
  // Comes last because it needs header_ and rewrites the loaded columns in place from name ids to
  // indexes into names_; a second run would take indexes for ids.
  DecodeNames();
}

void TBinDebugScanner::DecodeNames() {
  // Id 0 keeps index 0, which ProcNameAt tests as no name.
  std::unordered_map<uint32_t, uint32_t> indexOfId{{0, 0}};
  // The second part of a symbol name is mostly unique to it: decoded when asked for.
  for (std::vector<uint32_t>* column : {&units_.Column(0), &sources_.Column(0), &symbols_.Column(0)})
    for (uint32_t& id : *column) {
      auto [it, added] = indexOfId.try_emplace(id, static_cast<uint32_t>(names_.size()));
      if (added) names_.push_back(Name(id));
      id = it->second;
    }
}

std::string TBinDebugScanner::Name(uint32_t id) const {
  if (id == 0 || data_.size() < kJdbgHeaderSize) return {};
  return DecodeJdbgName(data_, uint64_t{header_.NameTableOfs} + id - 1);
}

uint32_t TBinDebugScanner::UnitStartAt(uint32_t x) const {
  size_t above = units_.FirstAbove(x);
  return above == 0 ? kNoUnitStart : units_.Start(above - 1);
}

std::string TBinDebugScanner::UnitNameAt(uint32_t x) const {
  size_t above = units_.FirstAbove(x);
  return above == 0 ? std::string() : names_[units_.Value(0, above - 1)];
}

std::string TBinDebugScanner::ProcNameAt(uint32_t x, uint32_t& distance) const {
  distance = 0;
  size_t above = symbols_.FirstAbove(x);
  if (above == 0) return {};
  size_t entry = above - 1;
  // first is already an index into names_, second still a raw id that Name decodes on each call.
  uint32_t first = symbols_.Value(0, entry), second = symbols_.Value(1, entry);
  if (symbols_.Start(entry) < UnitStartAt(x) || first == 0) return {};
  distance = x - symbols_.Start(entry);
  return SymbolName(names_[first], Name(second), second != 0);
}

std::string TBinDebugScanner::SourceNameAt(uint32_t x) const {
  size_t above = sources_.FirstAbove(x);
  // A stop at the table's end matches the walk's missing entry above x.
  if (above == 0 || above == sources_.Count()) return {};
  size_t entry = above - 1;
  if (sources_.Start(entry) < UnitStartAt(x)) return {};
  return names_[sources_.Value(0, entry)];
}

int32_t TBinDebugScanner::LineNumberAt(uint32_t x, uint32_t& distance) const {
  distance = 0;
  size_t above = lines_.FirstAbove(x);
  if (above == 0) return 0;
  size_t entry = above - 1;
  if (lines_.Start(entry) < UnitStartAt(x)) return 0;
  distance = x - lines_.Start(entry);
  return static_cast<int32_t>(lines_.Value(0, entry));
}

void TBinDebugScanner::GetCodeRanges(std::vector<uint32_t>& starts, std::vector<uint32_t>& ends) const {
  TUnitSpans spans(starts, ends);
  for (size_t i = 0; i < units_.Count(); ++i) spans.Add(units_.Start(i));
}
