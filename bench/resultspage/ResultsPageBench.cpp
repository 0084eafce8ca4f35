// The user's actions on a results page over a long run of a large program (200,000
// locations, 1,000,000 caller entries from 100,000 call sites, as the results model's
// benchmark): building the top level, changing the depth, expanding the big module,
// sorting, selecting (the callers grid) and drawing the visible rows' texts.
#include <benchmark/benchmark.h>

#include <random>

#include "foundation/StrUtils.h"
#include "resultspage/CallersGrid.h"
#include "resultspage/ResultsTree.h"
#include "LongRun.h"

namespace {

const TProfilingData& Run() { return LongRun(); }

// Made before the first benchmark starts its clock.
[[maybe_unused]] const bool runMade = (Run(), true);

TResultsNode& BigModule(const TResultsTree& tree) {
  for (const auto& node : tree.TopNodes())
    if (node->Caption() == "Big.exe") return *node;
  std::abort();
}

// The depth box changed: the filter box's items, then the top level for its first item.
// 0 the modules, 1 the 2,000 units of Big.exe, 2 all 40,000 procedures, 3 all lines
// (folded by number: 5,000).
void BM_ChangeDepth(benchmark::State& state) {
  TResultsTree tree(Run());
  auto depth = static_cast<TResultsDepth>(state.range(0));
  for (auto _ : state) {
    std::vector<std::string> items = FilterItems(Run(), depth);
    tree.SetDepth(depth);
    tree.SetFilter(items.front());
  }
  state.counters["top_nodes"] = tree.TopCount();
}

// The top level alone for each depth (the part of changing the depth after the filter box
// is filled), and the view it is made from, built on its own: what the tree adds is the
// difference.
void BM_BuildTopLevel(benchmark::State& state) {
  TResultsTree tree(Run());
  tree.SetDepth(static_cast<TResultsDepth>(state.range(0)));
  std::string filter = FilterItems(Run(), tree.Depth()).front();
  for (auto _ : state) tree.SetFilter(filter);
  state.counters["top_nodes"] = tree.TopCount();
}

void BM_ViewAlone(benchmark::State& state) {
  TPrfInfoList list;
  for (auto _ : state) switch (state.range(0)) {
      case 0:
        Run().ModulesView(list);
        break;
      case 1:
        Run().UnitsView(list, "Big.exe");
        break;
      case 2:
        Run().ProceduresView(list, kNoFilter, kNoFilter);
        break;
      default:
        Run().LinesView(list, kNoFilter, kNoFilter, kNoFilter);
        break;
    }
  state.counters["entities"] = list.Count();
}

// The filter box changed: the top level alone, for one unit's procedures and one
// procedure's lines.
void BM_ChangeFilter(benchmark::State& state) {
  TResultsTree tree(Run());
  bool lines = state.range(0) != 0;
  tree.SetDepth(lines ? TResultsDepth::Procedures : TResultsDepth::Units);
  for (auto _ : state) tree.SetFilter(lines ? "Unit0042.TClass42.Method3" : "Unit0042");
  state.counters["top_nodes"] = tree.TopCount();
}

void BM_ExpandBigModule(benchmark::State& state) {
  TResultsTree tree(Run());
  for (auto _ : state) {
    state.PauseTiming();
    tree.FillModules();
    TResultsNode& big = BigModule(tree);
    state.ResumeTiming();
    tree.Expand(big);
  }
  state.counters["children"] = BigModule(tree).ChildCount();
}

// A click on a column header over the 40,000 procedures; each run sorts the other way, so
// that no run starts from its own order.
void BM_SortByColumn(benchmark::State& state) {
  TResultsTree tree(Run());
  tree.SetDepth(TResultsDepth::Units);
  tree.SetFilter("All");
  int column = static_cast<int>(state.range(0));
  bool up = false;
  for (auto _ : state) {
    tree.Sort({column, up ? TSortDirection::Ascending : TSortDirection::Descending});
    up = !up;
  }
  state.counters["nodes"] = tree.TopCount();
}

// Selecting a node with the callers shown: Big.exe (about 100,000 caller procedures) or
// one procedure.
void BM_ShowCallers(benchmark::State& state) {
  TResultsTree tree(Run());
  tree.FillModules();
  TResultsNode* node = &BigModule(tree);
  if (state.range(0) != 0) {
    tree.SetDepth(TResultsDepth::Units);
    tree.SetFilter("Unit0042");
    node = tree.Top(0);
  }
  TCallersGrid grid;
  for (auto _ : state) grid.Show(Run(), node);
  state.counters["rows"] = grid.RowCount();
}

// What a repaint asks of the tree: four texts of each of 40 visible rows.
void BM_VisibleRowTexts(benchmark::State& state) {
  TResultsTree tree(Run());
  tree.SetDepth(TResultsDepth::Units);
  tree.SetFilter("All");
  for (auto _ : state)
    for (int row = 0; row < 40; ++row)
      for (int column = 0; column < kTreeColumnCount; ++column) benchmark::DoNotOptimize(tree.Text(*tree.Top(row), column));
  state.counters["node_bytes"] = sizeof(TResultsNode);
}

}  // namespace

BENCHMARK(BM_ChangeDepth)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildTopLevel)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewAlone)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandBigModule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByColumn)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowCallers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VisibleRowTexts)->Unit(benchmark::kMicrosecond);
