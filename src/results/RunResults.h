// TRunResults: the results of a profiling run as a results file holds them, and the analysis
// that turns a run's counted samples into them. The profiler hands its samples over at the
// end of a run; the results commands read and write files without any of the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "debuginfo/AddrLocationInfo.h"
#include "results/ProfilingData.h"
#include "results/SamplingStats.h"

// Fills the location of a sampled or caller address.
using TAddressResolver = std::function<void(uint32_t address, TAddrLocationInfo& location)>;

class TRunResults : public TProfilingData {
 public:
  // Results files have always been files of the profiler's class: its name is in their
  // messages and their clipboard format.
  static constexpr const char* StaticClassName = "TProfiler";
  static constexpr const char* kResultsFileHeader = "Tarvix Results Archive Format 1.00 -";

  const char* ClassName() const override { return StaticClassName; }
  std::unique_ptr<TReadWriteAble> NewInstance() const override { return std::make_unique<TRunResults>(); }
  bool IsCompressed() const override { return true; }
  std::string FileHeader() const override { return kResultsFileHeader; }

  // Adds one entry per counted address, located through resolve, then folds entries of equal
  // location, locates every caller once and, when asked, drops the samples of code without
  // debug information that the VCL's idle loop called (TotalProfilingSamples shrinks with
  // them). TotalProfilingSamples must already count the samples.
  void AddSampledLocations(TSamplingBaseStats& stats, const TAddressResolver& resolve, bool ignoreApplicationIdle);

 private:
  void FoldEqualLocations();
  void ResolveCallers(const TAddressResolver& resolve);
  void ApplyIdleFilter();
};
