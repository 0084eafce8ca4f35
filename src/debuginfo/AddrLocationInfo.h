// The location of a code address: what debug information tells of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// An unknown module, unit, procedure or source name.
inline constexpr std::string_view kUnknownName = "???";

// Unknown names hold kUnknownName and an unknown line 0.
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

// "Unit.Proc line 12" where the place is known (without the line when it is not), else the
// module's name; empty when nothing is known.
std::string LocationText(const TAddrLocationInfo& location);
