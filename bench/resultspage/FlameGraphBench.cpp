// The flame graph of a long run: 1,000,000 samples of 30 frames over a program of a few
// thousand procedures. Target: laying out the call tree and finding the rectangles of a
// 1600 x 900 window in at most 100 ms; the call tree is built beforehand.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "LongRun.h"
#include "results/CallTree.h"
#include "results/FrameKind.h"
#include "resultspage/FlameGraph.h"

namespace {

constexpr TFlameViewport kWindow{1600, 900, 18, false, 7};

const TCallStacks& LongRunStacks() { return LongRunWithStacks().CallStacks; }

const TCallTree& LongRunTree() {
  static const TCallTree tree = TCallTree::Build(LongRunStacks(), {});
  return tree;
}

void BM_LayoutAndVisible(benchmark::State& state) {
  const TFrameKinds kinds = FrameKinds(LongRunStacks(), false);
  size_t rects = 0;
  std::optional<TFlameGraph> graph;
  for (auto _ : state) {
    // Copying the tree in and freeing it are not the layout's work.
    state.PauseTiming();
    graph.reset();
    TCallTree tree = LongRunTree();
    TFrameKinds kindsCopy = kinds;
    state.ResumeTiming();
    graph.emplace(std::move(tree), std::move(kindsCopy));
    rects = graph->Visible(kWindow).size();
    benchmark::DoNotOptimize(rects);
  }
  state.counters["nodes"] = static_cast<double>(LongRunTree().Nodes().size());
  state.counters["rects"] = static_cast<double>(rects);
}
BENCHMARK(BM_LayoutAndVisible)->Unit(benchmark::kMillisecond);

// What a repaint costs: the layout is kept.
void BM_Visible(benchmark::State& state) {
  const TFlameGraph graph(LongRunTree(), FrameKinds(LongRunStacks(), false));
  for (auto _ : state) benchmark::DoNotOptimize(graph.Visible(kWindow).size());
}
BENCHMARK(BM_Visible)->Unit(benchmark::kMillisecond);

// Typing into the search box: every node's name is matched.
void BM_Highlight(benchmark::State& state) {
  TFlameGraph graph(LongRunTree(), FrameKinds(LongRunStacks(), false));
  for (auto _ : state) benchmark::DoNotOptimize(graph.Highlight("proc12").Samples);
}
BENCHMARK(BM_Highlight)->Unit(benchmark::kMillisecond);

}  // namespace
