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

// Stacks that share their outer frames as real programs' do: a few hundred distinct paths
// near the root, more towards the leaves.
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
    std::vector<uint32_t> leafFirst(kDepth);
    for (int s = 0; s < kSamples; ++s) {
      for (int d = 0; d < kDepth; ++d) {
        // The outer frames vary little, the inner ones more.
        const uint32_t spread = 2u + static_cast<uint32_t>(d) * 4u;
        leafFirst[kDepth - 1 - d] = (static_cast<uint32_t>(d) * 97u + random() % spread) % kProcedures;
      }
      stacks.Samples.push_back({*stacks.InternStack(leafFirst), static_cast<uint16_t>(s % 3), 0});
    }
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
