/*
 * Builds two synthetic profiling results, one of flat locations with their callers and one of
 * whole call stacks, and hands each out as a const reference to a function-local static. The
 * random engines have fixed seeds, so a given standard library yields the same data on each run.
 * In the first, the call sites are stored before the locations, whose callers are drawn from the
 * same addresses. In the second, frames come first, then paths over them, then samples that refer
 * to the paths.
 */
#include "LongRun.h"

#include <random>
#include <string>
#include <vector>

#include "foundation/StrUtils.h"

namespace {

constexpr int kLocations = 200'000;
constexpr int kCallerEntries = 1'000'000;
constexpr int kCallSites = 100'000;
constexpr int kUnits = 2'000;
constexpr int kProcsPerUnit = 20;

// Site 1 is at 0x00401018 and the last, 99,999, at 0x0064AEE8, so the casts to int32_t for the
// callers stay positive.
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
  // The keys went in ascending already: with eight hex digits each, they sort as text the way the
  // numbers do.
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
    // Five draws for each location; a site may be drawn twice, so the entries are merged before
    // they are summed.
    for (int c = 0; c < kCallerEntries / kLocations; ++c)
      info->Callers.push_back({static_cast<int32_t>(CallSiteAddress(static_cast<int>(random() % kCallSites))), 1 + hot(random)});
    MergeSamplingStats(info->Callers);
    // Hits are the sum of the caller counts, so a location, its callers and the run's total agree.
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

const TRunResults& LongRunWithStacks() {
  static const TRunResults* made = [] {
    constexpr int kDepth = 30;
    constexpr int kProcedures = 3000;
    constexpr int kPaths = 20000;
    auto* run = new TRunResults;
    run->AddressWidth = TAddressWidth::Bits64;
    TCallStacks& stacks = run->CallStacks;
    for (int i = 0; i < kProcedures; ++i) {
      const std::string unit = "Unit" + std::to_string(i % 200);
      stacks.Frames.push_back({0x140001000u + 0x40u * static_cast<uint64_t>(i),
                               {"Big.exe", i % 10 == 0 ? "System.SysUtils" : unit, "Proc" + std::to_string(i),
                                "C:\\Src\\" + unit + ".pas", 10 + i % 500}});
    }
    stacks.Threads = {{100, "Main"}, {200, "Worker 1"}, {300, "Worker 2"}};
    std::mt19937 random(7);
    std::vector<uint32_t> pathNodes;
    std::vector<uint32_t> leafFirst(kDepth);
    for (int p = 0; p < kPaths; ++p) {
      uint32_t procedure = random() % 8;
      // Filled from the outermost frame, slot 29, down to the leaf in slot 0. A procedure has four
      // possible callees: 5 calls one of 156 to 159. With only 8 roots, many paths begin alike.
      for (int d = kDepth - 1; d >= 0; --d) {
        leafFirst[d] = procedure;
        procedure = (procedure * 31u + 1u + random() % 4u) % kProcedures;
      }
      pathNodes.push_back(*stacks.InternStack(leafFirst));
    }
    std::geometric_distribution<int> hot(0.0005);
    // Low path indexes are the hot ones: the draw averages about 2,000, and the modulo keeps a
    // rare large one within the 20,000 paths. Threads take turns by index into the three above.
    for (int s = 0; s < kLongRunStackSamples; ++s)
      stacks.Samples.push_back({pathNodes[static_cast<size_t>(hot(random)) % kPaths], static_cast<uint16_t>(s % 3), 0});
    // A single location carries all the hits, so the flat totals match the number of stack
    // samples. Its unit, procedure and line are those of frame 1.
    auto* info = run->ProfilingInfo.Emplace<TProfilingInfo>();
    info->HitCount = kLongRunStackSamples;
    info->LocationInfo = {"Big.exe", "Unit1", "Proc1", "C:\\Src\\Unit1.pas", 11};
    run->TotalProfilingSamples = kLongRunStackSamples;
    return run;
  }();
  return *made;
}
