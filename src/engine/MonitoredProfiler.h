// A profiler's run as the real-time monitor reads it.
#pragma once

#include "engine/Profiler.h"
#include "foundation/FileSystem.h"
#include "monitor/MonitoredRun.h"

class TMonitoredProfiler final : public IMonitoredRun {
 public:
  // The profiler must outlive this view.
  explicit TMonitoredProfiler(TProfiler& profiler) : profiler_(profiler) {}

  void GetLatestBatchTop(int count, TSamplingStats& stats, TDateTime& batchTime) override {
    profiler_.GetLatestBatchTop(count, stats, batchTime);
  }
  std::string ExeName() override { return ExtractFileName(profiler_.FileName); }
  TAddressWidth AddressWidth() override { return profiler_.AddressWidth; }
  TAddrLocationInfo Resolve(TCodeAddress address) override { return profiler_.ResolveLive(address); }

 private:
  TProfiler& profiler_;
};
