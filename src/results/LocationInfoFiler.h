// The stream form of a location, as results files and the XML export keep it.
#pragma once

#include "debuginfo/AddrLocationInfo.h"

class TVirtualReader;
class TVirtualWriter;

// The section "LocationInfo" with "Module", "Unit", "Proc", "Source" and "Line".
void WriteLocationInfo(TVirtualWriter& writer, const TAddrLocationInfo& location);
void ReadLocationInfo(TVirtualReader& reader, TAddrLocationInfo& location);
