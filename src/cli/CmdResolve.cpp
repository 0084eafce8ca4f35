#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cli/CliApp.h"
#include "debuginfo/UMapJdbg.h"
#include "foundation/FileMapping.h"
#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"

namespace {

struct TResolveOptions {
  std::string mapFile;
  std::string jdbgFile;
  std::string module;
  std::vector<std::string> offsets;
};

// Hexadecimal, with or without "0x".
uint32_t ParseOffset(const std::string& text) {
  std::string digits = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? text.substr(2) : text;
  char* end = nullptr;
  unsigned long long value = digits.empty() ? 0 : std::strtoull(digits.c_str(), &end, 16);
  if (digits.empty() || *end != 0 || digits[0] == '-' || digits[0] == '+' || value > 0xFFFFFFFF)
    throw CLI::ValidationError("OFFSET", "not a hexadecimal code offset: " + text);
  return static_cast<uint32_t>(value);
}

struct TLocation {
  std::string Module = "???", Unit = "???", Proc = "???", Source = "???";
  int32_t Line = 0;
};

// The rules of a module's Locate: nothing is filled unless the offset lies in a unit; a MAP
// procedure loses its "Unit." prefix and reads "???" when unknown, a JDBG one stays whole.
template <class Reader>
TLocation Locate(const Reader& reader, uint32_t x, const std::string& moduleName, bool fromMap) {
  TLocation location;
  std::string unit = reader.UnitNameAt(x);
  if (unit.empty()) return location;
  location.Module = moduleName;
  location.Unit = unit;
  uint32_t distance;
  std::string proc = reader.ProcNameAt(x, distance);
  if (!fromMap) {
    location.Proc = proc;
  } else if (!proc.empty()) {
    bool prefixed = proc.size() > unit.size() && proc.compare(0, unit.size(), unit) == 0 && proc[unit.size()] == '.';
    location.Proc = prefixed ? proc.substr(unit.size() + 1) : proc;
  }
  location.Source = reader.SourceNameAt(x);
  location.Line = reader.LineNumberAt(x, distance);
  return location;
}

template <class Reader>
void PrintLocations(const Reader& reader, const TResolveOptions& options, bool fromMap) {
  for (const std::string& text : options.offsets) {
    uint32_t x = ParseOffset(text);
    TLocation l = Locate(reader, x, options.module, fromMap);
    std::printf("%s\t%s\t%s\t%s\t%s\t%d\n", IntToHex(x, 8).c_str(), l.Module.c_str(), l.Unit.c_str(), l.Proc.c_str(),
                l.Source.c_str(), l.Line);
  }
}

void Resolve(TResolveOptions options) {
  if (options.mapFile.empty() == options.jdbgFile.empty())
    throw CLI::ValidationError("resolve", "give exactly one of --map and --jdbg");
  for (const std::string& text : options.offsets) ParseOffset(text);
  const std::string& debugFile = options.mapFile.empty() ? options.jdbgFile : options.mapFile;
  if (options.module.empty()) options.module = ChangeFileExt(ExtractFileName(debugFile), ".exe");
  if (!options.mapFile.empty()) {
    PrintLocations(TMapScanner(options.mapFile), options, true);
  } else {
    TFileMapping data(options.jdbgFile);
    PrintLocations(TBinDebugScanner(data.Bytes()), options, false);
  }
}

}  // namespace

void RegisterResolveCommand(CLI::App& app) {
  auto options = std::make_shared<TResolveOptions>();
  CLI::App* cmd = app.add_subcommand(
      "resolve",
      "Print module, unit, procedure, source file and line of code offsets, one tab-separated line each");
  cmd->add_option("--map", options->mapFile, "Detailed MAP file")->check(CLI::ExistingFile);
  cmd->add_option("--jdbg", options->jdbgFile, "JDBG debug data file")->check(CLI::ExistingFile);
  cmd->add_option("--module", options->module, "Module name to print (default: the debug file's name with .exe)");
  cmd->add_option("OFFSET", options->offsets, "Hexadecimal code offsets, such as 0x1a2b")->required();
  cmd->callback([options] { Resolve(*options); });
}
