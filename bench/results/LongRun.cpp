#include "LongRun.h"

#include <random>

#include "foundation/StrUtils.h"

namespace {

constexpr int kLocations = 200'000;
constexpr int kCallerEntries = 1'000'000;
constexpr int kCallSites = 100'000;
constexpr int kUnits = 2'000;
constexpr int kProcsPerUnit = 20;

uint32_t CallSiteAddress(int k) { return 0x00401000u + 24u * static_cast<uint32_t>(k); }

// One executable with all the units and 20 DLLs without them; hot locations are few.
std::unique_ptr<TRunResults> MakeRun() {
  auto run = std::make_unique<TRunResults>();
  std::mt19937 random(2024);
  for (int k = 0; k < kCallSites; ++k) {
    int unit = static_cast<int>(random() % kUnits);
    run->CallersLocationInfo.Add(IntToHex(CallSiteAddress(k), 8),
                                 new TAddrLocationInfo{"Big.exe", Format("Unit%04d", unit), Format("TClass%d.Method%d", unit, k % 50),
                                                       Format("Unit%04d.pas", unit), static_cast<int32_t>(k % 5000)});
  }
  run->CallersLocationInfo.SetSorted(true);
  std::geometric_distribution<int> hot(0.01);
  for (int i = 0; i < kLocations; ++i) {
    auto* info = run->ProfilingInfo.Emplace<TProfilingInfo>();
    bool dll = i % 10 == 0;
    int unit = static_cast<int>(random() % kUnits);
    info->LocationInfo = dll ? TAddrLocationInfo{Format("lib%02d.dll", i % 20), "???", "???", "???", 0}
                             : TAddrLocationInfo{"Big.exe", Format("Unit%04d", unit),
                                                 Format("TClass%d.Method%d", unit, static_cast<int>(random() % kProcsPerUnit)),
                                                 Format("Unit%04d.pas", unit), static_cast<int32_t>(random() % 5000)};
    for (int c = 0; c < kCallerEntries / kLocations; ++c)
      info->Callers.push_back({static_cast<int32_t>(CallSiteAddress(static_cast<int>(random() % kCallSites))), 1 + hot(random)});
    MergeSamplingStats(info->Callers);
    for (const TSamplingStat& s : info->Callers) info->HitCount += s.Count;
    run->TotalProfilingSamples += info->HitCount;
  }
  return run;
}

}  // namespace

const TRunResults& LongRun() {
  static const std::unique_ptr<TRunResults> run = MakeRun();
  return *run;
}
