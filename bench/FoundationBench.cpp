// UTF-8 -> UTF-16 conversion speed: every name of a results file passes through it.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/TextConv.h"

static void BM_Utf8ToUtf16(benchmark::State& state) {
  std::string text;
  while (text.size() < 1 << 20) text += "System.Classes.TStringList.Add \xC3\xA9\xE2\x82\xAC ";
  for (auto _ : state) benchmark::DoNotOptimize(Utf8ToUtf16(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8ToUtf16);
