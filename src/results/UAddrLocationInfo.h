// The location of a code address, as kept in results files.
#pragma once

#include <cstdint>
#include <string>

class TVirtualReader;
class TVirtualWriter;

// Unknown names hold "???" and an unknown line 0.
struct TAddrLocationInfo {
  std::string Module;
  std::string Unit;
  std::string Proc;
  std::string Source;
  int32_t Line = 0;
  bool operator==(const TAddrLocationInfo&) const = default;
};

// Module, Unit, Proc and Source "n/a", Line 0: a location never resolved.
void ResetLocationInfo(TAddrLocationInfo& location);

// The section "LocationInfo" with "Module", "Unit", "Proc", "Source" and "Line".
void WriteLocationInfo(TVirtualWriter& writer, const TAddrLocationInfo& location);
void ReadLocationInfo(TVirtualReader& reader, TAddrLocationInfo& location);
