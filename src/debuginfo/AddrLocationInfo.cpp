#include "debuginfo/AddrLocationInfo.h"

void ResetLocationInfo(TAddrLocationInfo& location) {
  location.Module = location.Unit = location.Proc = location.Source = "n/a";
  location.Line = 0;
}

std::string LocationText(const TAddrLocationInfo& location) {
  auto known = [](const std::string& name) { return !name.empty() && name != kUnknownName && name != "n/a"; };
  if (known(location.Unit) && known(location.Proc)) {
    std::string text = location.Unit + "." + location.Proc;
    if (location.Line > 0) text += " line " + std::to_string(location.Line);
    return text;
  }
  // A unit without its procedure, or the reverse, falls through to here.
  return known(location.Module) ? location.Module : std::string();
}
