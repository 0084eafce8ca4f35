// What the real-time monitor reads of a profiling run. The engine (or the main window) hands
// the monitor the run in progress; the monitor keeps it alive while a request uses it.
#pragma once

#include <cstdint>
#include <string>

#include "debuginfo/AddrLocationInfo.h"
#include "foundation/CodeAddress.h"
#include "foundation/DateTime.h"
#include "results/SamplingStats.h"

class IMonitoredRun {
 public:
  virtual ~IMonitoredRun() = default;
  // Under the sampling lock: the count entries of the newest batch with the highest counts,
  // highest first, and that batch's local time; before the first batch an empty array and 0.
  virtual void GetLatestBatchTop(int count, TSamplingStats& stats, TDateTime& batchTime) = 0;
  // The profiled executable's file name without its directory.
  virtual std::string ExeName() = 0;
  // How wide the program's addresses are: what the values of the batch stand for
  // (FromSampleValue) and how many digits show them.
  virtual TAddressWidth AddressWidth() = 0;
  // The location of a code address. Called from the server's threads while the run goes on,
  // so it must be safe against the run's own updates of its debug information.
  virtual TAddrLocationInfo Resolve(TCodeAddress address) = 0;
};
