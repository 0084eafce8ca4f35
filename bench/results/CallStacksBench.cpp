// Whole call stacks of a long run: 1,000,000 samples of 30 frames each, over a program of a
// few thousand procedures. Targets: the call tree built in at most 1 s, the results file
// saved and loaded in at most 1 s each, at most 8 bytes a sample beyond the stack table.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "LongRun.h"
#include "foundation/FileSystem.h"
#include "results/CallTree.h"
#include "results/RunResults.h"

namespace {

void BM_CallTree(benchmark::State& state) {
  const TRunResults& run = LongRunWithStacks();
  for (auto _ : state) benchmark::DoNotOptimize(TCallTree::Build(run.CallStacks, {}).Root().Total);
  state.counters["nodes"] = static_cast<double>(run.CallStacks.Nodes.size());
}
BENCHMARK(BM_CallTree)->Unit(benchmark::kMillisecond);

void BM_SaveAndLoad(benchmark::State& state) {
  const TRunResults& run = LongRunWithStacks();
  const std::string fileName = TemporaryFolder() + "tarvix-bench-stacks.txr";
  for (auto _ : state) {
    run.SaveToFile(fileName);
    benchmark::DoNotOptimize(LoadResultsFile(fileName)->CallStacks.Samples.size());
  }
  // The file beyond the stack table (frames and nodes): what the samples cost.
  TRunResults withoutSamples;
  withoutSamples.AddressWidth = run.AddressWidth;
  withoutSamples.CallStacks = run.CallStacks;
  withoutSamples.CallStacks.Samples.resize(1);
  auto* info = withoutSamples.ProfilingInfo.Emplace<TProfilingInfo>();
  info->HitCount = 1;
  withoutSamples.TotalProfilingSamples = 1;
  withoutSamples.SaveToFile(fileName + ".table");
  state.counters["bytes_per_sample"] =
      static_cast<double>(FileSize(fileName) - FileSize(fileName + ".table")) / kLongRunStackSamples;
  state.counters["file_MB"] = static_cast<double>(FileSize(fileName)) / 1e6;
  RemoveFile(fileName);
  RemoveFile(fileName + ".table");
  RemoveFile(ChangeFileExt(fileName, ".bak"));
  RemoveFile(ChangeFileExt(fileName + ".table", ".bak"));
}
BENCHMARK(BM_SaveAndLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CollapsedStacks(benchmark::State& state) {
  const TRunResults& run = LongRunWithStacks();
  for (auto _ : state) benchmark::DoNotOptimize(CollapsedStacks(run.CallStacks, {}).size());
}
BENCHMARK(BM_CollapsedStacks)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

namespace {
void BM_CountedStacks(benchmark::State& state) {
  const TRunResults& run = LongRunWithStacks();
  for (auto _ : state) benchmark::DoNotOptimize(CountedStacks(run.CallStacks, {}).size());
}
BENCHMARK(BM_CountedStacks)->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace
