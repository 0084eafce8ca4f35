// TRunResults: the results of a profiling run as a results file holds them, and the analysis
// that turns a run's counted samples into them. The profiler hands its samples over at the
// end of a run; the results commands read and write files without any of the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "debuginfo/AddrLocationInfo.h"
#include "foundation/CodeAddress.h"
#include "results/ProfilingData.h"
#include "results/SamplingStats.h"

// Fills the location of a sampled or caller address.
using TAddressResolver = std::function<void(TCodeAddress address, TAddrLocationInfo& location)>;

// A results file that cannot be loaded: `Damaged results file "<name>": <reason>`, the
// reason in a user's words and then, in parentheses, the reader's own. An EReadError, as
// the reader's errors are, for code that catches those.
TARVIX_EXCEPTION_CLASS(EDamagedResultsFile, EReadError);

class TRunResults : public TProfilingData {
 public:
  // Results files have always been files of the profiler's class: its name is in their
  // messages and their clipboard format.
  static constexpr const char* StaticClassName = "TProfiler";
  // A results file is its format's marker, then the stored values as an RW1 block stream.
  // Format 1.00 holds the results of a 32-bit program, as results files always have. Format
  // 2.00 holds those of a 64-bit program and differs only where addresses are: the values
  // begin with version 2 instead of 0, raw samples and callers take 8 bytes each instead of
  // 4, an entry's (caller, count) pair 12 bytes (8 + 4) instead of 8, and caller locations
  // are keyed by 16 hexadecimal digits instead of 8.
  static constexpr const char* kResultsFileHeader = "Tarvix Results Archive Format 1.00 -";
  static constexpr const char* kResultsFileHeader64 = "Tarvix Results Archive Format 2.00 -";
  // Format 3.00 holds results of either width (the values' version says which) with the
  // whole call stacks of the samples after the values of the other formats.
  static constexpr const char* kResultsFileHeaderStacks = "Tarvix Results Archive Format 3.00 -";
  // What every marker begins with: a file that does not is no results file at all.
  static constexpr std::string_view kResultsFileHeaderStart = "Tarvix Results Archive Format ";

  const char* ClassName() const override { return StaticClassName; }
  std::unique_ptr<TReadWriteAble> NewInstance() const override { return std::make_unique<TRunResults>(); }
  bool IsCompressed() const override { return true; }
  std::string FileHeader() const override;
  // Accepts either format; an unknown format is refused naming it and the known ones.
  std::string ReadFileHeader(TStream& file) const override;
  // Refuses values whose address width is not the header's, and values the views could not
  // show (TProfilingData::Inconsistency): "Damaged results file: <what>". A refused file
  // leaves this object as it was.
  void LoadFileValues(TStream& values, const std::string& header) override;

  // Adds one entry per counted address, located through resolve, then folds entries of equal
  // location, locates every caller once and, when asked, drops the samples of code without
  // debug information that the VCL's idle loop called (TotalProfilingSamples shrinks with
  // them). TotalProfilingSamples must already count the samples.
  void AddSampledLocations(TSamplingBaseStats& stats, const TAddressResolver& resolve, bool ignoreApplicationIdle);
  // The same for samples in groups, each located through its own resolver (the modules
  // loaded when they were taken); callers are located through resolveCallers.
  struct TSampledGroup {
    TSamplingBaseStats Stats;
    TAddressResolver Resolve;
  };
  void AddSampledLocations(std::vector<TSampledGroup>& groups, const TAddressResolver& resolveCallers,
                           bool ignoreApplicationIdle);

 private:
  // Takes over the values of results just loaded.
  void TakeLoaded(std::unique_ptr<TRunResults> loaded);
  void FoldEqualLocations();
  void ResolveCallers(const TAddressResolver& resolve);
  void ApplyIdleFilter();
};

// Loads a results file for the user: a missing file gives empty results, as LoadFromFile
// does; one that cannot be read raises EDamagedResultsFile naming it. The file is only read.
std::unique_ptr<TRunResults> LoadResultsFile(const std::string& fileName);
