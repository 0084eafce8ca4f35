// TTD32InfoParser and TTD32InfoScanner: the TD32 debug information of Borland linkers (in an
// executable or a ".tds" file), read over bytes the caller keeps alive, answering unit,
// procedure, source file and line of a code offset like the MAP and JDBG readers.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "debuginfo/DebugInfoReader.h"
#include "debuginfo/FirstRangeIndex.h"

// TD32 places code by (segment, offset), segment n being the n-th PE section counted from 1.
// Offsets are turned into code offsets (the distance from the start of the first section,
// as every lookup takes) through the sections' relative virtual addresses; segment 1 keeps
// its offsets. A segment without a section cannot be placed and is left out of lookups.
class TTD32SegmentMap {
 public:
  TTD32SegmentMap() = default;
  explicit TTD32SegmentMap(std::vector<uint32_t> sectionRvas) : sectionRvas_(std::move(sectionRvas)) {}
  // False when the segment has no section.
  bool ToCodeOffset(uint16_t segment, uint32_t offset, uint32_t& codeOffset) const;

 private:
  std::vector<uint32_t> sectionRvas_;
};

struct TTD32SegmentInfo {
  uint16_t Segment = 0;
  uint16_t Flags = 0;  // 1: code
  uint32_t Offset = 0;
  uint32_t Size = 0;
  uint32_t CodeStart = 0;  // Offset translated; valid when Placed
  bool Placed = false;
};

class TModuleInfo {
 public:
  uint32_t NameIndex = 0;
  std::vector<TTD32SegmentInfo> Segments;
};

class TLineInfo {
 public:
  uint32_t LineNo = 0;
  uint32_t Offset = 0;  // code offset; valid when Placed
  bool Placed = false;
};

struct TTD32Range {
  uint32_t Start = 0;  // code offsets, end exclusive; valid when Placed
  uint32_t End = 0;
  bool Placed = false;
};

class TSourceModuleInfo {
 public:
  uint32_t NameIndex = 0;
  std::vector<TTD32Range> Ranges;
  std::vector<TLineInfo> Lines;  // of all blocks, in block order
};

// One kept symbol record; each class keeps the fields its record kind carries.
class TSymbolInfo {
 public:
  explicit TSymbolInfo(uint16_t symbolType) : SymbolType(symbolType) {}
  virtual ~TSymbolInfo() = default;
  uint16_t SymbolType;
  uint32_t NameIndex = 0;
};

class TProcSymbolInfo : public TSymbolInfo {
 public:
  using TSymbolInfo::TSymbolInfo;
  uint32_t Size = 0;
  uint32_t Offset = 0;     // as stored, inside Segment
  uint16_t Segment = 0;
  uint32_t CodeStart = 0;  // Offset translated; valid when Placed
  bool Placed = false;
};
class TLocalProcSymbolInfo : public TProcSymbolInfo {
 public:
  TLocalProcSymbolInfo() : TProcSymbolInfo(0x0204) {}
};
class TGlobalProcSymbolInfo : public TProcSymbolInfo {
 public:
  TGlobalProcSymbolInfo() : TProcSymbolInfo(0x0205) {}
};

class TObjNameSymbolInfo : public TSymbolInfo {
 public:
  TObjNameSymbolInfo() : TSymbolInfo(0x0009) {}
  uint32_t Signature = 0;
};

class TDataSymbolInfo : public TSymbolInfo {
 public:
  using TSymbolInfo::TSymbolInfo;
  uint32_t Offset = 0;
  uint32_t TypeIndex = 0;
};
class TLDataSymbolInfo : public TDataSymbolInfo {
 public:
  TLDataSymbolInfo() : TDataSymbolInfo(0x0201) {}
};
class TGDataSymbolInfo : public TDataSymbolInfo {
 public:
  TGDataSymbolInfo() : TDataSymbolInfo(0x0202) {}
};
class TPublicSymbolInfo : public TDataSymbolInfo {
 public:
  TPublicSymbolInfo() : TDataSymbolInfo(0x0203) {}
};

class TWithSymbolInfo : public TSymbolInfo {
 public:
  TWithSymbolInfo() : TSymbolInfo(0x0208) {}
  uint32_t Size = 0;
  uint32_t Offset = 0;
};

class TLabelSymbolInfo : public TSymbolInfo {
 public:
  TLabelSymbolInfo() : TSymbolInfo(0x0209) {}
  uint32_t Offset = 0;
};

class TConstantSymbolInfo : public TSymbolInfo {
 public:
  TConstantSymbolInfo() : TSymbolInfo(0x0003) {}
  uint32_t TypeIndex = 0;
  uint32_t Value = 0;
};

class TUdtSymbolInfo : public TSymbolInfo {
 public:
  TUdtSymbolInfo() : TSymbolInfo(0x0004) {}
  uint32_t TypeIndex = 0;
  uint16_t Properties = 0;
};

class TVftPathSymbolInfo : public TSymbolInfo {
 public:
  TVftPathSymbolInfo() : TSymbolInfo(0x020B) {}
  uint32_t Offset = 0;
  uint32_t RootIndex = 0;
  uint32_t PathIndex = 0;
};

// The data must start with its signature and end with the 8-byte trailer pointing back to it.
bool IsTD32DebugInfoValid(std::span<const uint8_t> data);
// A procedure name as the lookups give it: "@Unit@Class@Method$qqrv" becomes
// "Class.Method", "@System@@GetMem$qqri" becomes "@GetMem". The unit prefix is the
// procedure's unit when given and the name starts with it ("@System@Sysutils@" for
// System.SysUtils, letter case aside), else everything up to the second "@". The 64-bit
// compilers' names ("_ZN6System7TObject9ClassTypeEv") become the MAP's ("TObject.ClassType").
std::string TidyTD32ProcName(std::string_view name, std::string_view unitName = {});

// Reads the subsection directories and builds the lists once. Damaged data never makes it
// read outside the bytes: a record that does not fit is dropped or cut at the data's end, and
// fields past a record's end read as 0. A directory whose entry size is not 12 raises
// EAssertionFailed.
class TTD32InfoParser {
 public:
  virtual ~TTD32InfoParser();
  TTD32InfoParser(const TTD32InfoParser&) = delete;
  TTD32InfoParser& operator=(const TTD32InfoParser&) = delete;

  bool TD32Valid() const { return valid_; }
  std::span<const uint8_t> Data() const { return data_; }

  // Index 0 and indexes past the list give an empty name. Names that are not valid UTF-8
  // are read in the ANSI code page.
  std::string Names(uint32_t index) const;
  size_t NameCount() const { return names_.size(); }
  const std::vector<TModuleInfo>& Modules() const { return modules_; }
  const std::vector<TSourceModuleInfo>& SourceModules() const { return sourceModules_; }
  const std::vector<std::unique_ptr<TSymbolInfo>>& Symbols() const { return symbols_; }
  const std::vector<const TProcSymbolInfo*>& Procedures() const { return procedures_; }

 protected:
  // The data must outlive the parser. The derived class calls Parse() from its constructor,
  // once its own operations are in place.
  TTD32InfoParser(std::span<const uint8_t> data, TTD32SegmentMap segments);
  void Parse();

  // One per subsection kind, called in directory order with the subsection's position and
  // size (cut to the data).
  virtual void ReadNames(uint32_t lfo, uint32_t size);
  virtual void ReadGlobalTypes(uint32_t lfo, uint32_t size);
  virtual void ReadSymbols(uint32_t lfo, uint32_t size);
  virtual void ReadModule(uint32_t lfo, uint32_t size);
  virtual void ReadSourceModule(uint32_t lfo, uint32_t size);
  virtual void ReadOtherSubsection(uint32_t lfo, uint32_t size) {}

  std::span<const uint8_t> Subsection(uint32_t lfo, uint32_t size) const;

 private:
  std::unique_ptr<TSymbolInfo> ReadSymbol(std::span<const uint8_t> record) const;
  // Takes n from the budget of list items, or spends it all and answers false.
  bool Spend(uint64_t n);

  std::span<const uint8_t> data_;
  // Damaged offsets may point many entries at the same bytes; the lists never hold more
  // items than the data has bytes (genuine records take at least two bytes each).
  uint64_t budget_ = 0;
  TTD32SegmentMap segments_;
  bool valid_ = false;
  std::vector<std::span<const uint8_t>> names_{std::span<const uint8_t>()};
  std::vector<TModuleInfo> modules_;
  std::vector<TSourceModuleInfo> sourceModules_;
  std::vector<std::unique_ptr<TSymbolInfo>> symbols_;
  std::vector<const TProcSymbolInfo*> procedures_;
};

// The lookups as they are defined, each walking its list in stored order: the first module
// whose code segment holds x (start included, end excluded), the first procedure with
// start <= x < start + size, the first source file with a range holding x, and in that file
// the line whose offset equals x or the line before the first one above x (none after the
// last line record). Too slow for the profiler: the reference the scanner is checked against.
class TTD32ListWalk final : public TDebugInfoReader {
 public:
  // The parser must outlive the walk.
  explicit TTD32ListWalk(const TTD32InfoParser& parser) : parser_(parser) {}

  // The unit is the module; the start is that of its code segment holding x.
  uint32_t UnitStartAt(uint32_t x) const override;
  std::string UnitNameAt(uint32_t x) const override;
  std::string ProcNameAt(uint32_t x, uint32_t& distance) const override;
  std::string SourceNameAt(uint32_t x) const override;
  int32_t LineNumberAt(uint32_t x, uint32_t& distance) const override;
  // The scanner's ranges.
  void GetCodeRanges(std::vector<uint32_t>& starts, std::vector<uint32_t>& ends) const override;

 private:
  const TTD32SegmentInfo* UnitSegmentAt(uint32_t x, const TModuleInfo** module) const;
  const TSourceModuleInfo* SourceAt(uint32_t x) const;

  const TTD32InfoParser& parser_;
};

// Parses at construction and builds an index per lookup once; every lookup answers exactly
// as TTD32ListWalk does, by binary search.
class TTD32InfoScanner final : public TTD32InfoParser, public TDebugInfoReader {
 public:
  explicit TTD32InfoScanner(std::span<const uint8_t> data, TTD32SegmentMap segments = {});

  uint32_t UnitStartAt(uint32_t x) const override;
  std::string UnitNameAt(uint32_t x) const override;
  std::string ProcNameAt(uint32_t x, uint32_t& distance) const override;
  std::string SourceNameAt(uint32_t x) const override;
  int32_t LineNumberAt(uint32_t x, uint32_t& distance) const override;

  // Every code segment entry of every module, translated, sorted by start: [start, end).
  void GetCodeRanges(std::vector<uint32_t>& starts, std::vector<uint32_t>& ends) const override;

 private:
  void BuildIndexes();
  const TTD32SegmentInfo* UnitSegmentAt(uint32_t x, const TModuleInfo** module) const;

  // Keys of units_ index unitSegments_; of procs_, Procedures(); of sources_, SourceModules().
  std::vector<std::pair<const TModuleInfo*, const TTD32SegmentInfo*>> unitSegments_;
  TFirstRangeIndex units_;
  TFirstRangeIndex procs_;
  TFirstRangeIndex sources_;
  // One per source module; key 2i: line i's own offset, 2i + 1: between lines i - 1 and i.
  std::vector<TFirstRangeIndex> lines_;
};
