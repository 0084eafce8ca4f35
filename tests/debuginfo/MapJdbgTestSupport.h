// Shared fixtures of the MAP and JDBG tests: a small detailed MAP and one view of the five
// lookups over any of the three readers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Absolute starts (0001:00401000) like Delphi 2006 and later: units System [0,40),
// SysUtils [40,70), a gap, Main [80,100) and Main's .itext [1000,1010); a data public at
// 2000. Code offsets are hexadecimal.
extern const char* const kSmallMap;

inline std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

struct TLookup {
  std::string Unit;
  std::string Proc;
  std::string Source;
  int32_t Line = 0;
  uint32_t UnitStart = 0;
  uint32_t ProcDistance = 0;
  uint32_t LineDistance = 0;
  bool operator==(const TLookup&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TLookup& lookup);

template <class Reader>
TLookup LookUp(const Reader& reader, uint32_t x) {
  TLookup result;
  result.Unit = reader.UnitNameAt(x);
  result.UnitStart = reader.UnitStartAt(x);
  result.Proc = reader.ProcNameAt(x, result.ProcDistance);
  result.Source = reader.SourceNameAt(x);
  result.Line = reader.LineNumberAt(x, result.LineDistance);
  return result;
}

// The JDBG data our generator makes of a MAP text, with its checksum.
std::string JdbgOf(std::string_view mapText, std::string_view moduleName = "Small");
