// The source heat of one unit over the benchmarks' long run with whole stacks (1,000,000
// samples of 30 frames). Target: at most 50 ms for a unit, since the page works it out each
// time it shows a source file.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "LongRun.h"
#include "resultspage/SourceHeat.h"

namespace {

[[maybe_unused]] const bool runMade = (LongRunWithStacks(), true);

void BM_SourceHeat(benchmark::State& state) {
  const TSourcePosition shown{"Unit7", 17, "Unit7.pas"};
  size_t lines = 0;
  for (auto _ : state) {
    lines = SourceHeatOf(LongRunWithStacks(), shown, {}).Lines.size();
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_SourceHeat)->Unit(benchmark::kMillisecond);

}  // namespace
