// Opening the real Delphi program with TD32 and resolving 10,000 distinct offsets through its
// TD32 (indexed, and by the reference walk), against resolving the same offsets through a
// detailed MAP holding the same units, procedures and lines, written from the TD32.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <unordered_set>

#include "debuginfo/DebugInfoReader.h"
#include "debuginfo/MapScanner.h"
#include "debuginfo/PeImage.h"
#include "debuginfo/Td32Reader.h"
#include "foundation/StrUtils.h"

namespace {

constexpr size_t kResolveCount = 10000;
// .itext of the program: segment 2 starts at this code offset.
constexpr uint32_t kItextStart = 0x20000;

std::string ProgramPath() { return std::string(TARVIX_FIXTURES_DIR) + "/delphi-td32-console/Project1.exe"; }

// A null image marks a missing fixture, and the other members are then empty, so each benchmark
// tests it first. The MAP scanners below are given a span over map, not a string of their own.
struct TProgram {
  std::unique_ptr<TPeBorTD32Image> image;
  std::vector<uint32_t> offsets;
  std::string map;
};

// Each segment counts from its own start: 0x1234 becomes 0001:00001234, and 0x20958 becomes
// 0002:00000958.
std::string MapAddress(uint32_t x) {
  return x < kItextStart ? "0001:" + IntToHex(x, 8) : "0002:" + IntToHex(x - kItextStart, 8);
}

// The TD32 facts as a detailed MAP with absolute starts, in the layout of Delphi XE.
std::string MapOf(const TTD32InfoScanner& td32) {
  // The header must agree with kItextStart: .text begins at 00401000 and is 00020000 long, so
  // .itext begins at 00421000, the point where MapAddress changes to segment 0002.
  std::string map =
      "\n Start         Length     Name                   Class\n"
      " 0001:00401000 00020000H .text                   CODE\n"
      " 0002:00421000 00000C70H .itext                  ICODE\n\n\n"
      "Detailed map of segments\n\n";
  std::vector<std::pair<uint32_t, std::string>> segments, publics;
  for (const TModuleInfo& m : td32.Modules())
    for (const TTD32SegmentInfo& s : m.Segments)
      if (s.Flags == 1 && s.Placed && (s.Segment == 1 || s.Segment == 2))
        segments.emplace_back(s.CodeStart, " " + MapAddress(s.CodeStart) + " " + IntToHex(s.Size, 8) +
                                               (s.Segment == 1 ? " C=CODE     S=.text    " : " C=ICODE    S=.itext   ") +
                                               "G=(none)   M=" + td32.Names(m.NameIndex) + " ACBP=A9\n");
  std::sort(segments.begin(), segments.end());
  for (const auto& s : segments) map += s.second;
  // A public is written as unit.procedure, so a procedure whose start lies in no known unit is
  // left out. d merely receives the second result of ProcNameAt. Two procedures with one start
  // give the same line twice.
  for (const TProcSymbolInfo* p : td32.Procedures()) {
    uint32_t d;
    std::string unit = td32.UnitNameAt(p->CodeStart);
    if (p->Placed && !unit.empty())
      publics.emplace_back(p->CodeStart, " " + MapAddress(p->CodeStart) + "       " + unit + "." +
                                             td32.ProcNameAt(p->CodeStart, d) + "\n");
  }
  std::sort(publics.begin(), publics.end());
  // The list by name stays empty; the procedures go under the list by value, for which they were
  // sorted.
  map += "\n\n  Address             Publics by Name\n\n\n  Address             Publics by Value\n\n";
  for (const auto& p : publics) map += p.second;
  for (const TSourceModuleInfo& file : td32.SourceModules()) {
    // A file with no lines, or whose first line has no place, is skipped, because the unit for the
    // whole file is looked up at the first line's offset.
    if (file.Lines.empty() || !file.Lines[0].Placed) continue;
    std::string unit = td32.UnitNameAt(file.Lines[0].Offset);
    if (unit.empty()) continue;
    // A block belongs to one segment, so a file with lines at 0x1F00 and 0x20010 gets two, and a
    // segment without lines gets none.
    for (bool itext : {false, true}) {
      // The entries follow each other on one text line; the width of 6 keeps numbers of up to five
      // digits apart from the address before them.
      std::string lines;
      for (const TLineInfo& l : file.Lines)
        if (l.Placed && (l.Offset >= kItextStart) == itext) lines += Format("%6u ", l.LineNo) + MapAddress(l.Offset);
      if (!lines.empty())
        map += "\n\nLine numbers for " + unit + "(" + td32.Names(file.NameIndex) + ") segment " +
               (itext ? ".itext" : ".text") + "\n\n" + lines + "\n";
    }
  }
  return map + "\n\nProgram entry point at 0002:00000958\n";
}

TProgram& Program() {
  // Runs once, on the first call. Each benchmark calls Program() before its timed loop, so this
  // work is not measured, and those that resolve share the same offsets.
  static TProgram program = [] {
    TProgram p;
    if (!std::filesystem::exists(ProgramPath())) return p;
    p.image = std::make_unique<TPeBorTD32Image>();
    p.image->SetFileName(ProgramPath());
    const TTD32InfoScanner& td32 = *p.image->TD32Scanner();
    std::vector<uint32_t> starts, ends;
    td32.GetCodeRanges(starts, ends);
    uint32_t top = ends.back();
    std::mt19937 random(9);
    std::unordered_set<uint32_t> seen;
    // Draws again on a repeat until the count is reached, so top must be at least kResolveCount or
    // the loop would not end. The fixed seed gives the same set in each run.
    while (p.offsets.size() < kResolveCount)
      if (uint32_t x = random() % top; seen.insert(x).second) p.offsets.push_back(x);
    p.map = MapOf(td32);
    return p;
  }();
  return program;
}

// One offset resolved as TDebugInfo::Locate does it.
void Resolve(const TDebugInfoReader& reader, TProcNames procNames, uint32_t x) {
  // Static, so the string is built once and not in each timed call.
  static const std::string module = "Project1.exe";
  TAddrLocationInfo location;
  LocateWithReader(reader, procNames, x, module, location);
  benchmark::DoNotOptimize(location);
}

void Td32OpenImage(benchmark::State& state) {
  if (!Program().image) return state.SkipWithError("delphi-td32-console fixture not found");
  for (auto _ : state) {
    TPeBorTD32Image image;
    image.SetFileName(ProgramPath());
    benchmark::DoNotOptimize(image.IsTD32DebugPresent());
  }
}
BENCHMARK(Td32OpenImage)->Unit(benchmark::kMillisecond);

void Td32Resolve(benchmark::State& state) {
  if (!Program().image) return state.SkipWithError("delphi-td32-console fixture not found");
  // Uses the image opened in Program(), so opening it is outside the time. One iteration resolves
  // the whole set, hence items are iterations times offsets.
  const TTD32InfoScanner& td32 = *Program().image->TD32Scanner();
  for (auto _ : state)
    for (uint32_t x : Program().offsets) Resolve(td32, TProcNames::AsReturned, x);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Program().offsets.size()));
}
BENCHMARK(Td32Resolve)->Unit(benchmark::kMillisecond);

// Opening, parsing, indexing and resolving all offsets: the cost of one run's TD32 module.
void Td32OpenAndResolve(benchmark::State& state) {
  if (!Program().image) return state.SkipWithError("delphi-td32-console fixture not found");
  for (auto _ : state) {
    TPeBorTD32Image image;
    image.SetFileName(ProgramPath());
    for (uint32_t x : Program().offsets) Resolve(*image.TD32Scanner(), TProcNames::AsReturned, x);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Program().offsets.size()));
}
BENCHMARK(Td32OpenAndResolve)->Unit(benchmark::kMillisecond);

// The lookups as defined, walking the lists: what the index saves.
void Td32WalkResolve(benchmark::State& state) {
  if (!Program().image) return state.SkipWithError("delphi-td32-console fixture not found");
  // The walk goes through the same Resolve as the scanner and over that scanner's data, so the
  // difference in time comes from the lookup.
  TTD32ListWalk walk(*Program().image->TD32Scanner());
  for (auto _ : state)
    for (uint32_t x : Program().offsets) Resolve(walk, TProcNames::AsReturned, x);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Program().offsets.size()));
}
BENCHMARK(Td32WalkResolve)->Unit(benchmark::kMillisecond);

void MapResolve(benchmark::State& state) {
  if (!Program().image) return state.SkipWithError("delphi-td32-console fixture not found");
  // Parsed once, before the loop, over the text held by Program(), which lives until the process
  // exits.
  TMapScanner map(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Program().map.data()), Program().map.size()));
  for (auto _ : state)
    for (uint32_t x : Program().offsets) Resolve(map, TProcNames::MapStyle, x);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Program().offsets.size()));
  // The counts show how much the MAP reader had to search; one with few entries would resolve fast
  // and make a poor comparison.
  state.SetLabel(std::to_string(map.Publics().size()) + " publics, " + std::to_string(map.Lines().size()) + " lines");
}
BENCHMARK(MapResolve)->Unit(benchmark::kMillisecond);

// Parsing that MAP and resolving all offsets: the MAP counterpart of Td32OpenAndResolve.
void MapParseAndResolve(benchmark::State& state) {
  if (!Program().image) return state.SkipWithError("delphi-td32-console fixture not found");
  std::span<const uint8_t> text(reinterpret_cast<const uint8_t*>(Program().map.data()), Program().map.size());
  for (auto _ : state) {
    // Constructed inside the loop, so parsing is timed with the lookups, unlike in MapResolve.
    TMapScanner map(text);
    for (uint32_t x : Program().offsets) Resolve(map, TProcNames::MapStyle, x);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Program().offsets.size()));
}
BENCHMARK(MapParseAndResolve)->Unit(benchmark::kMillisecond);

}  // namespace
