// TDebugInfoReader: the lookups the MAP, JDBG and TD32 readers share, and the routine that
// turns their answers for a code offset into a location.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "debuginfo/AddrLocationInfo.h"

// UnitStartAt answers this for an offset that lies in no unit.
inline constexpr uint32_t kNoUnitStart = 0xFFFFFFFF;

// Answers for a code offset x (counted from the start of the first code section) which unit,
// procedure, source file and line hold it. Each reader decides by its own rule which entry
// holds x (see the reader); what it answers when none does is common to all:
// - an offset in no unit has unit start kNoUnitStart and an empty unit name; MAP data then
//   gives nothing else either, while TD32 looks procedures, sources and lines up in their own
//   ranges. JDBG records no unit ends: an offset in a gap or past the last unit belongs to the
//   unit below it;
// - no procedure: an empty name and distance 0; no source file: an empty name; no line:
//   line 0 and distance 0.
class TDebugInfoReader {
 public:
  virtual ~TDebugInfoReader() = default;

  // The start of the unit holding x, or kNoUnitStart.
  virtual uint32_t UnitStartAt(uint32_t x) const = 0;
  // Empty when x lies in no unit.
  virtual std::string UnitNameAt(uint32_t x) const = 0;
  // The procedure holding x and x's distance from its start. MAP and JDBG names keep their
  // "Unit." prefix; TD32 names are tidied ("Class.Method").
  virtual std::string ProcNameAt(uint32_t x, uint32_t& distance) const = 0;
  virtual std::string SourceNameAt(uint32_t x) const = 0;
  // The line holding x and x's distance from the line's start.
  virtual int32_t LineNumberAt(uint32_t x, uint32_t& distance) const = 0;

  // Appends the ranges [starts[i], ends[i]) of code the data knows, in order of start; what
  // a range stands for is the reader's (a segment of a unit, or the span between two units).
  virtual void GetCodeRanges(std::vector<uint32_t>& starts, std::vector<uint32_t>& ends) const = 0;

 protected:
  // Copied only as part of a reader, never sliced.
  TDebugInfoReader() = default;
  TDebugInfoReader(const TDebugInfoReader&) = default;
  TDebugInfoReader& operator=(const TDebugInfoReader&) = default;
};

// How procedure names become the location's: as the reader returns them, or the MAP's way,
// without the "Unit." prefix and kUnknownName for an unnamed procedure.
enum class TProcNames { AsReturned, MapStyle };

// Fills the location of offset from the reader. An offset in no unit leaves the location
// untouched; otherwise Module is moduleName and Unit, Proc, Source and Line are the reader's.
void LocateWithReader(const TDebugInfoReader& reader, TProcNames procNames, uint32_t offset,
                      const std::string& moduleName, TAddrLocationInfo& location);
