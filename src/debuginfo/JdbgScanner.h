// Reading JDBG data: the table walk that defines each lookup, an index that answers the same
// questions by binary search, and TBinDebugScanner, which the program uses.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "debuginfo/DebugInfoReader.h"
#include "debuginfo/JdbgFormat.h"

// The lookups as the format defines them: every question walks its table from the start.
// This is the reference the index is checked against; it is too slow for the profiler.
//
// For an offset x, the entry of a table that answers is the one before the first entry
// starting above x. A unit has no upper bound, so an offset past the last unit belongs to
// it. A procedure or line answers only when it starts inside the unit that holds x; a source
// file answers only when a later source file starts above x, so offsets at or after the start
// of the last source-file entry get no source name.
class TJdbgTableWalk final : public TDebugInfoReader {
 public:
  // The data must outlive the walk.
  explicit TJdbgTableWalk(std::span<const uint8_t> data);

  uint32_t UnitStartAt(uint32_t x) const override;
  std::string UnitNameAt(uint32_t x) const override;
  std::string ProcNameAt(uint32_t x, uint32_t& distance) const override;
  std::string SourceNameAt(uint32_t x) const override;
  int32_t LineNumberAt(uint32_t x, uint32_t& distance) const override;
  // The scanner's ranges, from one walk of the unit table.
  void GetCodeRanges(std::vector<uint32_t>& starts, std::vector<uint32_t>& ends) const override;

 private:
  TJdbgTableReader Table(uint32_t TJdbgHeader::*offset, int columns) const;
  std::string Name(uint32_t id) const;

  std::span<const uint8_t> data_;
  TJdbgHeader header_;
  bool hasHeader_;
};

// One decoded table: entry starts with up to two value columns, and the first entry above
// an offset found by binary search.
class TJdbgTableIndex {
 public:
  void Load(std::span<const uint8_t> data, uint32_t tableOfs, int columns);
  size_t Count() const { return starts_.size(); }
  // The index of the first entry whose start is above x, or Count().
  size_t FirstAbove(uint32_t x) const;
  uint32_t Start(size_t i) const { return starts_[i]; }
  uint32_t Value(int column, size_t i) const { return values_[column][i]; }
  std::vector<uint32_t>& Column(int column) { return values_[column]; }

 private:
  std::vector<uint32_t> starts_;
  // Running maximum of the starts, kept only when the starts are not in order (damaged or
  // foreign data): the first entry above x is then the first whose running maximum is.
  std::vector<uint32_t> reached_;
  std::vector<uint32_t> values_[2];
};

// Reads JDBG data held in memory (not owned, unchanged while the scanner lives). The tables
// are decoded once; each lookup is a binary search with the answer of TJdbgTableWalk. Data
// that fails the format check is still read, within its bounds.
class TBinDebugScanner final : public TDebugInfoReader {
 public:
  explicit TBinDebugScanner(std::span<const uint8_t> data);

  bool FormatOk() const { return formatOk_; }

  uint32_t UnitStartAt(uint32_t x) const override;
  std::string UnitNameAt(uint32_t x) const override;
  std::string ProcNameAt(uint32_t x, uint32_t& distance) const override;
  std::string SourceNameAt(uint32_t x) const override;
  int32_t LineNumberAt(uint32_t x, uint32_t& distance) const override;

  // Ranges from 0 to the first unit's start, then from each unit's start to the next one's;
  // the last unit, whose end is not recorded, gives none, nor does a unit starting where the
  // previous one does.
  void GetCodeRanges(std::vector<uint32_t>& starts, std::vector<uint32_t>& ends) const override;

  std::string Name(uint32_t id) const;
  std::string ModuleName() const { return Name(header_.ModuleNameId); }

 private:
  // Replaces the unit, source and first symbol name ids by indexes into names_, decoding
  // each of those names once.
  void DecodeNames();

  std::span<const uint8_t> data_;
  TJdbgHeader header_;
  bool formatOk_;
  TJdbgTableIndex units_;
  TJdbgTableIndex sources_;
  TJdbgTableIndex symbols_;
  TJdbgTableIndex lines_;
  std::vector<std::string> names_{std::string()};  // names_[0] is the empty name
};
