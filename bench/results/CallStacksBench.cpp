// Whole call stacks of a long run: 1,000,000 samples of 30 frames each, over a program of a
// few thousand procedures. Targets: the call tree built in at most 1 s, the results file
// saved and loaded in at most 1 s each, at most 8 bytes a sample beyond the stack table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "foundation/FileSystem.h"
#include "results/CallTree.h"
#include "results/RunResults.h"

namespace {

constexpr int kSamples = 1000000;
constexpr int kDepth = 30;
constexpr int kProcedures = 3000;

// Samples of a program's typical shape: 20,000 distinct paths of a random walk down a call
// graph where each procedure calls a few others, the paths sharing their outer frames; the
// samples fall on the paths unevenly, as hot spots do.
const TRunResults& LongRunWithStacks() {
  static TRunResults* run = [] {
    auto* r = new TRunResults;
    r->AddressWidth = TAddressWidth::Bits64;
    TCallStacks& stacks = r->CallStacks;
    for (int i = 0; i < kProcedures; ++i)
      stacks.Frames.push_back({0x140001000u + 0x40u * static_cast<uint64_t>(i),
                               {"Big.exe", "Unit" + std::to_string(i % 200), "Proc" + std::to_string(i),
                                "Unit" + std::to_string(i % 200) + ".pas", 10 + i % 500}});
    stacks.Threads = {{100, "Main"}, {200, "Worker 1"}, {300, "Worker 2"}};
    std::mt19937 random(7);
    constexpr int kPaths = 20000;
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
    auto* info = r->ProfilingInfo.Emplace<TProfilingInfo>();
    info->HitCount = kSamples;
    info->LocationInfo = {"Big.exe", "Unit0", "Proc0", "Unit0.pas", 10};
    r->TotalProfilingSamples = kSamples;
    return r;
  }();
  return *run;
}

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
      static_cast<double>(FileSize(fileName) - FileSize(fileName + ".table")) / kSamples;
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
