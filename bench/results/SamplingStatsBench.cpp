// Counting 10 million samples over 50,000 distinct addresses, against std::sort of the same
// data. Each iteration restores the unsorted input outside the timed part.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "results/SamplingStats.h"

namespace {

constexpr size_t kSamples = 10'000'000;
constexpr uint32_t kDistinctAddresses = 50'000;
constexpr uint32_t kDistinctCallers = 20'000;
constexpr uint32_t kCallSitesPerAddress = 4;

// Parallel lists: the entries at one index are the address and the caller of the same sample, so
// both must grow together.
struct TSamples {
  TInt64List Addresses;
  TInt64List Callers;
};

// Addresses in a 32-bit Delphi executable's code range, some of them hot; each address is
// reached from a few call sites, as code is.
const TSamples& Input() {
  static const TSamples samples = [] {
    TSamples s;
    std::mt19937 random(2024);
    std::vector<int32_t> addresses(kDistinctAddresses), callers(kDistinctCallers);
    // Values run from 0x00401000 to 0x00800FFF. Draws may coincide, so slightly fewer than 50,000
    // can be different.
    for (auto& a : addresses) a = static_cast<int32_t>(0x00401000u + random() % 0x00400000u);
    for (auto& c : callers) c = static_cast<int32_t>(0x00401000u + random() % 0x00400000u);
    std::geometric_distribution<uint32_t> hot(0.0005);
    s.Addresses.Reserve(kSamples);
    s.Callers.Reserve(kSamples);
    for (size_t i = 0; i < kSamples; ++i) {
      // The draw averages about 2,000, so low indexes are hot; the rare one past the end is held
      // to the last address.
      uint32_t k = std::min(hot(random), kDistinctAddresses - 1);
      s.Addresses.Add(addresses[k]);
      // Address 7 is reached from callers 28 to 31. The modulo wraps round, so address 5,000
      // shares the callers of address 0.
      s.Callers.Add(callers[(k * kCallSitesPerAddress + random() % kCallSitesPerAddress) % kDistinctCallers]);
    }
    return s;
  }();
  return samples;
}

// Call after the loop, when the iteration count is final. The inverted rate is the time for one
// sample: an iteration of 50 ms shows as 5 ns.
void PerSample(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSamples));
  state.counters["per_sample"] = benchmark::Counter(static_cast<double>(kSamples),
                                                    benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CountValues(benchmark::State& state) {
  TInt64List values;
  for (auto _ : state) {
    state.PauseTiming();
    // The first call of Input also builds the ten million samples, here while the clock is
    // stopped.
    values = Input().Addresses;
    state.ResumeTiming();
    benchmark::DoNotOptimize(CountValues(values));
  }
  PerSample(state);
}

// Times the sort alone, without counting equal values, so it does less than CountValues has to
// deliver.
void BM_StdSortValues(benchmark::State& state) {
  std::vector<int64_t> values;
  for (auto _ : state) {
    state.PauseTiming();
    // Without this copy, later iterations would sort data already in order.
    values = Input().Addresses.Items();
    state.ResumeTiming();
    std::sort(values.begin(), values.end());
    benchmark::DoNotOptimize(values.data());
  }
  PerSample(state);
}

void BM_CountSamplesWithCallers(benchmark::State& state) {
  TInt64List addresses, callers;
  for (auto _ : state) {
    state.PauseTiming();
    addresses = Input().Addresses;
    callers = Input().Callers;
    state.ResumeTiming();
    benchmark::DoNotOptimize(CountSamplesWithCallers(addresses, callers));
  }
  PerSample(state);
}

// The pairs sorted by address with std::sort: what the co-sort of CountSamplesWithCallers
// competes with.
void BM_StdSortPairs(benchmark::State& state) {
  std::vector<std::pair<int64_t, int64_t>> pairs(kSamples);
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t i = 0; i < kSamples; ++i) pairs[i] = {Input().Addresses.Items()[i], Input().Callers.Items()[i]};
    state.ResumeTiming();
    // Only addresses are compared, so callers of equal addresses end up in no particular order.
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    benchmark::DoNotOptimize(pairs.data());
  }
  PerSample(state);
}

BENCHMARK(BM_CountValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountSamplesWithCallers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortPairs)->Unit(benchmark::kMillisecond);

}  // namespace
