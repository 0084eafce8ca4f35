// Building the results of a long run: counting, resolving through a real MAP, folding by
// location, the callers' locations. Run with 250k, 500k and 1M samples over 20,000 addresses to
// see it grow as n log n.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "engine/Profiler.h"
#include "ScriptedDebuggee.h"

namespace {

constexpr uint32_t kCode = 0x401000;
constexpr uint32_t kCodeSize = 0x8C000;  // the Delphi 7 application's .text
constexpr int kAddresses = 20000;
constexpr int kCallSites = 2000;

void BuildResults(benchmark::State& state) {
  std::string exe = std::string(TARVIX_FIXTURES_DIR) + "/delphi7-vcl-app/Project1.exe";
  if (!std::filesystem::exists(exe)) {
    state.SkipWithError("real fixtures not found");
    return;
  }
  const int samples = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto run = std::make_unique<TScriptedRun>(exe, false);
    TScriptedRun* debuggee = run.get();
    auto profiler = std::make_unique<TProfiler>(std::make_unique<TScriptedPlatform>(std::move(run)));
    profiler->FileName = exe;
    profiler->IgnoreApplicationIdle = true;
    TProfiler* p = profiler.get();
    debuggee->Then([](TScriptedRun& r) { r.ProcessCreated(); });
    // The samples of a long run, as the capture would have left them.
    debuggee->Then([p, samples](TScriptedRun&) {
      for (int i = 0; i < samples; ++i) {
        uint32_t address = kCode + static_cast<uint32_t>(i % kAddresses) * (kCodeSize / kAddresses);
        uint32_t caller = kCode + static_cast<uint32_t>((i * 7) % kCallSites) * (kCodeSize / kCallSites);
        p->RawSamples.Add(static_cast<int32_t>(address));
        p->CallerRawSamples.Add(static_cast<int32_t>(caller));
      }
    });
    state.ResumeTiming();
    profiler->Start();  // the loop ends at once; the rest is building the results
    benchmark::DoNotOptimize(profiler->ProfilingInfo.Count());
    state.PauseTiming();
    profiler.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * samples);
}
BENCHMARK(BuildResults)->Arg(250000)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
