// The flame graph of a long run: 1,000,000 samples of 30 frames over a program of a few
// thousand procedures. Target: laying out the call tree and finding the rectangles of a
// 1600 x 900 window in at most 100 ms; the call tree is built beforehand.
#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "results/CallTree.h"
#include "results/FrameKind.h"
#include "resultspage/FlameGraph.h"

namespace {

constexpr int kSamples = 1000000;
constexpr int kDepth = 30;
constexpr int kProcedures = 3000;
constexpr TFlameViewport kWindow{1600, 900, 18, false, 7};

// As the call stacks' benchmark makes them: 20,000 distinct paths of a random walk down a
// call graph, sharing their outer frames, the samples falling on them unevenly.
const TCallStacks& LongRunStacks() {
  static const TCallStacks* made = [] {
    auto* stacks = new TCallStacks;
    for (int i = 0; i < kProcedures; ++i)
      stacks->Frames.push_back({0x140001000u + 0x40u * static_cast<uint64_t>(i),
                                {"Big.exe", i % 10 == 0 ? "System.SysUtils" : "Unit" + std::to_string(i % 200),
                                 "Proc" + std::to_string(i), "Unit" + std::to_string(i % 200) + ".pas", 10 + i % 500}});
    stacks->Threads = {{100, "Main"}, {200, "Worker 1"}, {300, "Worker 2"}};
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
      pathNodes.push_back(*stacks->InternStack(leafFirst));
    }
    std::geometric_distribution<int> hot(0.0005);
    for (int s = 0; s < kSamples; ++s)
      stacks->Samples.push_back(
          {pathNodes[static_cast<size_t>(hot(random)) % kPaths], static_cast<uint16_t>(s % 3), 0});
    return stacks;
  }();
  return *made;
}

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
