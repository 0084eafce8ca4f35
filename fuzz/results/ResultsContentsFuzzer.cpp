// Loading results files whose body is intact and whose values are arbitrary: the input is the
// values, wrapped here in the marker of their width and a valid RW1 stream, so that mutations
// reach the loader's checks instead of failing the body's checksums. Whatever loads must show
// every view without an internal error, and no figure above its whole.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codecs/Rw1Stream.h"
#include "foundation/Exceptions.h"
#include "results/RunResults.h"

namespace {

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "loaded results the views cannot show: %s\n", what.c_str());
  std::abort();
}

// No entity counts more than the run, and no callers row more than its entity.
void CheckEntities(const TPrfInfoList& list, int32_t whole, const char* level) {
  for (const auto& item : list)
    if (item.Info->Samples < 0 || item.Info->Samples > whole)
      Fault(std::string(level) + " " + item.Key + " counts " + std::to_string(item.Info->Samples) + " of " +
            std::to_string(whole));
}

void CheckCallers(const TRunResults& results, int32_t whole, TNameFilter module, TNameFilter procedure,
                  TNameFilter unit) {
  TPrfInfoList callers;
  results.CallersView(callers, module, procedure, unit);
  CheckEntities(callers, whole, "caller");
}

// The whole tree as the results page expands it, with the callers of every entity. A unit's
// procedures and callers are those of every module with a unit of that name, so they are
// held to the run's total rather than to the unit's samples in one module.
void ShowEverything(const TRunResults& results) {
  const int32_t total = results.TotalProfilingSamples;
  TPrfInfoList modules;
  results.ModulesView(modules);
  CheckEntities(modules, total, "module");
  for (const auto& module : modules) {
    CheckCallers(results, module.Info->Samples, module.Key, kNoFilter, kNoFilter);
    TPrfInfoList units;
    results.UnitsView(units, module.Key);
    CheckEntities(units, module.Info->Samples, "unit");
    for (const auto& unit : units) {
      // Scoped by its module, a unit's callers and procedures stay within its own samples.
      CheckCallers(results, unit.Info->Samples, module.Key, kNoFilter, unit.Key);
      TPrfInfoList procedures;
      results.ProceduresView(procedures, module.Key, unit.Key);
      CheckEntities(procedures, unit.Info->Samples, "procedure");
      for (const auto& procedure : procedures) {
        CheckCallers(results, procedure.Info->Samples, module.Key, procedure.Key, unit.Key);
        TPrfInfoList lines;
        results.LinesView(lines, module.Key, unit.Key, procedure.Key);
        CheckEntities(lines, procedure.Info->Samples, "line");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The values name their width in their version, the second byte: 2 for a 64-bit program.
  bool wide = size >= 2 && data[0] == vaInt8 && data[1] == 2;
  std::string header = wide ? TRunResults::kResultsFileHeader64 : TRunResults::kResultsFileHeader;
  TMemoryStream file;
  file.WriteBuffer(header.data(), header.size());
  TMemoryStream values(std::vector<uint8_t>(data, data + size));
  CompressStream(&values, &file);

  TRunResults results;
  try {
    results.LoadFromFileBytes(file.Bytes());
  } catch (const Exception&) {
    return 0;
  }
  // From here on any exception is a fault: the loader let through what the views rely on.
  try {
    ShowEverything(results);
  } catch (const std::exception& e) {
    Fault(e.what());
  }
  return 0;
}
