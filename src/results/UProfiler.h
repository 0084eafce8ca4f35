// The results of a profiling run: one entry per sampled code location with its count and
// callers, the locations of those callers, and the total number of samples. TProfiler is the
// container a results file holds.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Lists.h"
#include "results/UAddrLocationInfo.h"
#include "results/USamplingStats.h"
#include "results/XClasses.h"

class TProfilingInfo : public TClipBoardAble {
  TARVIX_STORED_CLASS(TProfilingInfo)

 public:
  void WriteToFiler(TVirtualWriter& writer) const override;
  void ReadFromFiler(TVirtualReader& reader) override;

  int32_t HitCount = 0;
  TAddrLocationInfo LocationInfo;
  // Caller addresses of the samples counted in HitCount, ascending.
  TSamplingStats Callers;
};

class TProfilingData : public TClipBoardAble {
  TARVIX_STORED_CLASS(TProfilingData)

 public:
  TProfilingData();

  // Empties the lists and gives back their memory; TotalProfilingSamples stays.
  virtual void Clear();
  int InfoCount() const { return ProfilingInfo.Count(); }
  TProfilingInfo* Infos(int index) const { return ProfilingInfo[index]; }

  void WriteToFiler(TVirtualWriter& writer) const override;
  void ReadFromFiler(TVirtualReader& reader) override;

  // Samples of a running profiler not yet counted: address and caller at the same position.
  TIntegerList RawSamples;
  TIntegerList CallerRawSamples;
  TObjectList<TProfilingInfo> ProfilingInfo;
  // Key: a caller address as 8 upper-case hexadecimal digits. Owns its records.
  TStringList<TAddrLocationInfo> CallersLocationInfo;
  int32_t TotalProfilingSamples = 0;
};

// The profiler as a results container: what a results file (".txr") holds.
class TProfiler : public TProfilingData {
  TARVIX_STORED_CLASS(TProfiler)

 public:
  static constexpr const char* kResultsFileHeader = "Tarvix Results Archive Format 1.00 -";

  bool IsCompressed() const override { return true; }
  std::string FileHeader() const override { return kResultsFileHeader; }
  void Clear() override;
};
