// A long run of a large program: 200,000 locations with 1,000,000 caller entries from
// 100,000 call sites. Each view built once over it, merging, saving, loading (against
// decompressing the same file's body alone) and the XML export.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "codecs/Rw1Stream.h"
#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"
#include "results/ResultsXml.h"
#include "results/RunResults.h"
#include "LongRun.h"

namespace {

const TRunResults& Run() { return LongRun(); }

// Made before the first benchmark starts its clock.
[[maybe_unused]] const bool runMade = (Run(), true);

// The directory is made on the first call only. Files stay there between runs, and a benchmark
// that saves under the same name writes over them.
std::string ScratchFile(const char* name) {
  static const std::string dir = [] {
    auto path = std::filesystem::temp_directory_path() / "tarvix-results-bench";
    std::filesystem::create_directories(path);
    return path.string() + "/";
  }();
  return dir + name;
}

void BM_ModulesView(benchmark::State& state) {
  TPrfInfoList list;
  for (auto _ : state) Run().ModulesView(list);
  state.counters["entities"] = list.Count();
}

// About 180,000 of the locations lie in Big.exe, some 90 for each of its 2,000 units.
void BM_UnitsView(benchmark::State& state) {
  TPrfInfoList list;
  for (auto _ : state) Run().UnitsView(list, "Big.exe");
  state.counters["entities"] = list.Count();
}

// Big.exe has up to 40,000 procedure names, 2,000 units times 20, with 4.5 locations each on
// average.
void BM_ProceduresViewAllUnits(benchmark::State& state) {
  TPrfInfoList list;
  for (auto _ : state) Run().ProceduresView(list, kNoFilter, kNoFilter);
  state.counters["entities"] = list.Count();
}

void BM_ProceduresViewOneUnit(benchmark::State& state) {
  TPrfInfoList list;
  for (auto _ : state) Run().ProceduresView(list, kNoFilter, "Unit0042");
  state.counters["entities"] = list.Count();
}

void BM_LinesViewAll(benchmark::State& state) {
  TPrfInfoList list;
  for (auto _ : state) Run().LinesView(list, kNoFilter, kNoFilter, kNoFilter);
  state.counters["entities"] = list.Count();
}

// The callers of the whole executable: about 900,000 caller entries gathered and folded.
void BM_CallersViewModule(benchmark::State& state) {
  TPrfInfoList list;
  for (auto _ : state) {
    // Emptied inside the timed loop, so each pass gathers into an empty list and the clearing
    // counts towards its time.
    list.Clear();
    Run().CallersView(list, "Big.exe", kNoFilter, kNoFilter);
  }
  state.counters["entities"] = list.Count();
}

// What selecting one procedure costs: a pass over the entries and one over the call sites.
void BM_CallersViewProcedure(benchmark::State& state) {
  TPrfInfoList list;
  for (auto _ : state) {
    list.Clear();
    // The names must be spelled as MakeRun formats them, with a method number below 20. Otherwise
    // the filter matches no location and an empty result is timed.
    Run().CallersView(list, kNoFilter, "TClass42.Method3", "Unit0042");
  }
  state.counters["entities"] = list.Count();
}

void BM_NameLists(benchmark::State& state) {
  std::vector<std::string> modules, units, procedures;
  for (auto _ : state) {
    Run().ModuleNames(modules);
    Run().UnitNames(units);
    Run().ProcedureNames(procedures);
  }
  state.counters["procedures"] = static_cast<double>(procedures.size());
}

// Merges the run with a copy of itself, so each location and call site in the source has its equal
// in the target. The merge takes the source over, and the target changes, so both are loaded
// afresh from one saved string for each iteration, with the clock stopped.
void BM_MergeResults(benchmark::State& state) {
  const std::string bytes = Run().SaveToString();
  for (auto _ : state) {
    state.PauseTiming();
    auto into = std::make_unique<TRunResults>(), source = std::make_unique<TRunResults>();
    into->LoadFromString(bytes);
    // Done before the clock starts, so that putting the target's call sites in order is not
    // counted as merging.
    into->CallersLocationInfo.SetSorted(true);
    source->LoadFromString(bytes);
    state.ResumeTiming();
    into->MergeResults(std::move(source));
    benchmark::DoNotOptimize(into->InfoCount());
    state.PauseTiming();
    // Freeing the merged results is kept out of the time as well.
    into.reset();
    state.ResumeTiming();
  }
}

void BM_SaveToFile(benchmark::State& state) {
  for (auto _ : state) Run().SaveToFile(ScratchFile("run.txr"));
  // Read after the loop, from the file the last iteration left.
  state.counters["file_bytes"] = static_cast<double>(FileSize(ScratchFile("run.txr")));
}

void BM_LoadFromFile(benchmark::State& state) {
  // Written once before the loop, so only reading and rebuilding the results are timed. The byte
  // rate is over the file's size on disk, not over the size of the loaded data.
  Run().SaveToFile(ScratchFile("load.txr"));
  for (auto _ : state) benchmark::DoNotOptimize(CreateFromFile<TRunResults>(ScratchFile("load.txr")));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FileSize(ScratchFile("load.txr")));
}

// The floor for loading: decompressing the same file's body alone.
void BM_DecompressBodyAlone(benchmark::State& state) {
  // Saves the file itself instead of counting on BM_LoadFromFile, so it also works when a filter
  // selects this benchmark alone.
  Run().SaveToFile(ScratchFile("load.txr"));
  std::vector<uint8_t> file = ReadFileBytes(ScratchFile("load.txr"));
  for (auto _ : state) {
    // The compressed body is taken to begin 36 bytes into the file; this offset has to follow the
    // file format. The file must be at least that long, since subspan does not check.
    TReadOnlyMemoryStream body(std::span<const uint8_t>(file).subspan(36));
    // A new stream for each iteration, so growing the output is part of the measured floor.
    TMemoryStream values;
    DeCompressStream(&body, &values);
    benchmark::DoNotOptimize(values.Size());
  }
  // Counts the whole file, the skipped 36 bytes included, so that the rate compares directly with
  // that of BM_LoadFromFile.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void BM_ExportXml(benchmark::State& state) {
  for (auto _ : state) SaveResultsAsXML(Run(), ScratchFile("run.xml"));
  state.counters["xml_bytes"] = static_cast<double>(FileSize(ScratchFile("run.xml")));
}

}  // namespace

// The order here carries no dependency: a benchmark that reads a scratch file has written it
// itself.
BENCHMARK(BM_ModulesView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnitsView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProceduresViewAllUnits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProceduresViewOneUnit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesViewAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallersViewModule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallersViewProcedure)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NameLists)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeResults)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveToFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressBodyAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportXml)->Unit(benchmark::kMillisecond);
