// MAP parsing against a plain scan for line ends over the same bytes, and JDBG lookups by
// index against one walk of the tables and against the reference walk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <unordered_set>

#include "SyntheticMap.h"
#include "debuginfo/DebugInfoReader.h"
#include "debuginfo/JdbgGenerator.h"
#include "debuginfo/JdbgScanner.h"
#include "debuginfo/MapScanner.h"
#include "foundation/FileMapping.h"
#include "foundation/Streams.h"

namespace {

constexpr size_t kMapBytes = 64 * 1024 * 1024;
constexpr size_t kResolveCount = 100000;

// The synthetic MAP, written once per run into a temporary folder removed at exit.
class TSyntheticInput {
 public:
  TSyntheticInput() {
    dir_ = std::filesystem::temp_directory_path() / ("tarvix-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
    std::string map = (dir_ / "Synthetic.map").string();
    WriteSyntheticMap(map, kMapBytes);
    mapping = std::make_unique<TFileMapping>(map);
    TBinDebugGenerator generator(mapping->Bytes(), "Synthetic");
    generator.SetChecksum();
    jdbg.assign(generator.DataStream().Bytes().begin(), generator.DataStream().Bytes().end());
  }
  ~TSyntheticInput() {
    mapping.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::unique_ptr<TFileMapping> mapping;
  std::vector<uint8_t> jdbg;

 private:
  std::filesystem::path dir_;
};

TSyntheticInput& Input() {
  static TSyntheticInput input;
  return input;
}

const std::vector<uint8_t>& LargeRealJdbg() {
  static std::vector<uint8_t> data = [] {
    std::string path = std::string(TARVIX_FIXTURES_DIR) + "/large-jdbg/dbxoodbc.jdbg";
    return std::filesystem::exists(path) ? ReadFileBytes(path) : std::vector<uint8_t>{};
  }();
  return data;
}

// Distinct offsets spread over the units of the data.
std::vector<uint32_t> DistinctOffsets(std::span<const uint8_t> data, size_t count) {
  std::vector<uint32_t> starts, ends;
  TBinDebugScanner(data).GetCodeRanges(starts, ends);
  uint32_t top = ends.empty() ? 0x100000 : ends.back();
  std::mt19937 random(9);
  std::unordered_set<uint32_t> seen;
  std::vector<uint32_t> offsets;
  while (offsets.size() < count && seen.size() < top)
    if (uint32_t x = random() % top; seen.insert(x).second) offsets.push_back(x);
  return offsets;
}

// One offset resolved as TDebugInfo::Locate does it.
void Resolve(const TDebugInfoReader& reader, TProcNames procNames, uint32_t x) {
  static const std::string module = "Synthetic";
  TAddrLocationInfo location;
  LocateWithReader(reader, procNames, x, module, location);
  benchmark::DoNotOptimize(location);
}

std::span<const uint8_t> JdbgOf(int which) {
  return which == 0 ? std::span<const uint8_t>(LargeRealJdbg()) : std::span<const uint8_t>(Input().jdbg);
}

const char* NameOf(int which) { return which == 0 ? "large real .jdbg" : "JDBG of the synthetic MAP"; }

void LineEndScan(benchmark::State& state) {
  std::span<const uint8_t> text = Input().mapping->Bytes();
  for (auto _ : state) {
    size_t lines = 0;
    const uint8_t* p = text.data();
    const uint8_t* end = p + text.size();
    while (const void* hit = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
      ++lines;
      p = static_cast<const uint8_t*>(hit) + 1;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(LineEndScan)->Unit(benchmark::kMillisecond);

void MapParse(benchmark::State& state) {
  std::span<const uint8_t> text = Input().mapping->Bytes();
  for (auto _ : state) {
    TMapScanner scanner(text);
    benchmark::DoNotOptimize(scanner.Lines().size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(MapParse)->Unit(benchmark::kMillisecond);

// The floor under MapParse: only writing its line-number array, reserved as the scanner does,
// into fresh memory. Where first-touch page faults are dear, this alone outweighs the scan.
void MapLineArrayOnly(benchmark::State& state) {
  std::span<const uint8_t> text = Input().mapping->Bytes();
  size_t count = TMapScanner(text).Lines().size();
  for (auto _ : state) {
    std::vector<TMapLineNumber> lines;
    lines.reserve(text.size() / 15);
    for (size_t i = 0; i < count; ++i) lines.push_back({1, static_cast<uint32_t>(i), static_cast<uint32_t>(i)});
    benchmark::DoNotOptimize(lines.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(MapLineArrayOnly)->Unit(benchmark::kMillisecond);

// One full walk of the four tables: the unit of cost the indexed path is measured against.
void JdbgOneWalk(benchmark::State& state) {
  std::span<const uint8_t> data = JdbgOf(static_cast<int>(state.range(0)));
  if (data.empty()) return state.SkipWithError("large-jdbg fixture not found");
  TJdbgHeader header = *ReadJdbgHeader(data);
  for (auto _ : state) {
    size_t entries = 0;
    for (auto [ofs, columns] : {std::pair{header.UnitTableOfs, 2}, {header.SourceTableOfs, 2},
                                {header.SymbolTableOfs, 3}, {header.LineTableOfs, 2}}) {
      TJdbgTableReader reader(data, ofs, columns);
      while (reader.Next()) ++entries;
    }
    benchmark::DoNotOptimize(entries);
  }
  state.SetLabel(NameOf(static_cast<int>(state.range(0))));
}
BENCHMARK(JdbgOneWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Building the index alone: decoding the four tables once.
void JdbgIndexBuild(benchmark::State& state) {
  std::span<const uint8_t> data = JdbgOf(static_cast<int>(state.range(0)));
  if (data.empty()) return state.SkipWithError("large-jdbg fixture not found");
  for (auto _ : state) {
    TBinDebugScanner scanner(data);
    benchmark::DoNotOptimize(scanner.FormatOk());
  }
  state.SetLabel(NameOf(static_cast<int>(state.range(0))));
}
BENCHMARK(JdbgIndexBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Building the index and resolving 100,000 distinct offsets.
void JdbgIndexedResolve(benchmark::State& state) {
  std::span<const uint8_t> data = JdbgOf(static_cast<int>(state.range(0)));
  if (data.empty()) return state.SkipWithError("large-jdbg fixture not found");
  std::vector<uint32_t> offsets = DistinctOffsets(data, kResolveCount);
  for (auto _ : state) {
    TBinDebugScanner scanner(data);
    for (uint32_t x : offsets) Resolve(scanner, TProcNames::AsReturned, x);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * offsets.size()));
  state.SetLabel(NameOf(static_cast<int>(state.range(0))));
}
BENCHMARK(JdbgIndexedResolve)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The reference walk, on a sample of the same offsets (it would take minutes for all).
void JdbgWalkResolve(benchmark::State& state) {
  std::span<const uint8_t> data = JdbgOf(static_cast<int>(state.range(0)));
  if (data.empty()) return state.SkipWithError("large-jdbg fixture not found");
  std::vector<uint32_t> offsets = DistinctOffsets(data, kResolveCount);
  offsets.resize(100);
  TJdbgTableWalk walk(data);
  for (auto _ : state)
    for (uint32_t x : offsets) Resolve(walk, TProcNames::AsReturned, x);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * offsets.size()));
  state.SetLabel(NameOf(static_cast<int>(state.range(0))));
}
BENCHMARK(JdbgWalkResolve)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
