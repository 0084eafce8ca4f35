// The source heat of one unit over a long run: 1,000,000 samples of 30 frames on 20,000
// distinct stacks of a program of a few thousand procedures in 200 units, as the flame
// graph's benchmark makes them. Target: at most 50 ms for a unit, since the page works it
// out each time it shows a source file.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "resultspage/SourceHeat.h"

namespace {

constexpr int kSamples = 1000000;
constexpr int kDepth = 30;
constexpr int kProcedures = 3000;
constexpr int kPaths = 20000;

const TRunResults& LongRun() {
  static const TRunResults* made = [] {
    auto* results = new TRunResults;
    TCallStacks& stacks = results->CallStacks;
    for (int i = 0; i < kProcedures; ++i)
      stacks.Frames.push_back({0x140001000u + 0x40u * static_cast<uint64_t>(i),
                               {"Big.exe", "Unit" + std::to_string(i % 200), "Proc" + std::to_string(i),
                                "C:\\Src\\Unit" + std::to_string(i % 200) + ".pas", 10 + i % 500}});
    stacks.Threads = {{100, "Main"}, {200, "Worker 1"}, {300, "Worker 2"}};
    std::mt19937 random(7);
    std::vector<uint32_t> pathNodes;
    std::vector<uint32_t> leafFirst(kDepth);
    for (int p = 0; p < kPaths; ++p) {
      uint32_t procedure = random() % 8;
      for (int d = kDepth - 1; d >= 0; --d) {
        leafFirst[d] = procedure;
        procedure = (procedure * 31u + 1u + random() % 4u) % kProcedures;
      }
      pathNodes.push_back(*stacks.InternStack(leafFirst));
    }
    std::geometric_distribution<int> hot(0.0005);
    for (int s = 0; s < kSamples; ++s)
      stacks.Samples.push_back({pathNodes[static_cast<size_t>(hot(random)) % kPaths], static_cast<uint16_t>(s % 3), 0});
    return results;
  }();
  return *made;
}

[[maybe_unused]] const bool runMade = (LongRun(), true);

void BM_SourceHeat(benchmark::State& state) {
  const TSourcePosition shown{"Unit7", 17, "Unit7.pas"};
  size_t lines = 0;
  for (auto _ : state) {
    lines = SourceHeatOf(LongRun(), shown, {}).Lines.size();
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_SourceHeat)->Unit(benchmark::kMillisecond);

}  // namespace
