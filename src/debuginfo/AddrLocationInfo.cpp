#include "debuginfo/AddrLocationInfo.h"

void ResetLocationInfo(TAddrLocationInfo& location) {
  location.Module = location.Unit = location.Proc = location.Source = "n/a";
  location.Line = 0;
}
