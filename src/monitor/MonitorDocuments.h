// The documents of the real-time monitor: the rows of the newest batch, the page, the XML
// document and the style sheet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "debuginfo/AddrLocationInfo.h"
#include "foundation/CodeAddress.h"
#include "foundation/DateTime.h"
#include "monitor/MonitoredRun.h"

constexpr int kMonitorRowCount = 10;

struct TMonitorRow {
  TCodeAddress Address = 0;
  int32_t Count = 0;
  // "n/a" without a run, else the share of the listed rows, e.g. "50.0% ".
  std::string Percent;
  TAddrLocationInfo Location;
};

struct TMonitorView {
  // The executable's file name, or "nothing" without a run.
  std::string Target;
  // Addresses show 8 hexadecimal digits for a 32-bit program, 16 for a 64-bit one.
  TAddressWidth AddressWidth = TAddressWidth::Bits32;
  TDateTime Time = 0;
  std::vector<TMonitorRow> Rows;
};

// Reads the newest batch of the run (null: no run, the time stamp is now).
TMonitorView GatherMonitorView(IMonitoredRun* run, TDateTime now);

// One line each, without line breaks; names are escaped for markup.
std::string MonitorPage(const TMonitorView& view, int refreshSeconds);
std::string MonitorXML(const TMonitorView& view);
extern const std::string_view kMonitorStyleSheet;

// Text for XML and XHTML: "<", ">", "&" and quotes as entities, invalid UTF-8 replaced, and
// control characters (not allowed in XML) as "?".
std::string EscapeMarkup(std::string_view text);
