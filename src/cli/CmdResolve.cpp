/*
 * Adds the subcommand that turns code offsets into source locations. Resolve checks the offsets
 * first, has OpenDebugInfo choose the source of debug information, then looks up and prints the
 * offsets in the order given. The positional arguments have two layouts: with a MAP or JDBG file
 * they are all offsets, otherwise the first is the module file, which OpenDebugInfo removes from
 * the list. Resolve relies on that removal when it reads the list again.
 */
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cli/CliApp.h"
#include "debuginfo/DebugInfo.h"
#include "foundation/Exceptions.h"
#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"

namespace {

struct TResolveOptions {
  std::string mapFile;
  std::string jdbgFile;
  std::string module;
  bool td32 = false;
  // One list holds both kinds of argument, since the parser cannot tell which layout applies.
  std::vector<std::string> args;  // [MODULE-FILE] OFFSET...
};

// Hexadecimal, with or without "0x".
uint32_t ParseOffset(const std::string& text) {
  // The prefix goes only when something follows it: "0x1a2b" becomes "1a2b", while a bare "0x"
  // stays whole and is rejected below, as parsing stops at the "x".
  std::string digits = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? text.substr(2) : text;
  char* end = nullptr;
  unsigned long long value = digits.empty() ? 0 : std::strtoull(digits.c_str(), &end, 16);
  // The empty test comes first because end is still null then. A sign needs its own test, as
  // strtoull accepts one and would wrap a negative number. The value is read in 64 bits so that
  // "100000000" is seen to exceed 32 bits instead of being cut to 0.
  if (digits.empty() || *end != 0 || digits[0] == '-' || digits[0] == '+' || value > 0xFFFFFFFF)
    throw CLI::ValidationError("OFFSET", "not a hexadecimal code offset: " + text);
  return static_cast<uint32_t>(value);
}

// The module's debug information: chosen by the rules for a module file, or read from the
// MAP or JDBG file given outright.
std::unique_ptr<TDebugInfo> OpenDebugInfo(TResolveOptions& options) {
  bool namedFile = !options.mapFile.empty() || !options.jdbgFile.empty();
  if (!options.mapFile.empty() && !options.jdbgFile.empty())
    throw CLI::ValidationError("resolve", "give at most one of --map and --jdbg");
  if (namedFile && options.td32) throw CLI::ValidationError("resolve", "--td32 reads a module file, not --map or --jdbg");
  if (namedFile) {
    const std::string& debugFile = options.mapFile.empty() ? options.jdbgFile : options.mapFile;
    // Without --module, a debug file "bin\App.map" gives the module name "App.exe".
    std::string module = options.module.empty() ? ChangeFileExt(ExtractFileName(debugFile), ".exe") : options.module;
    return std::make_unique<TDebugInfo>(module, options.mapFile.empty() ? TDebugFileKind::Jdbg : TDebugFileKind::Map,
                                        debugFile);
  }
  if (!options.module.empty()) throw CLI::ValidationError("resolve", "--module goes with --map or --jdbg");
  if (options.args.size() < 2) throw CLI::ValidationError("resolve", "give the module file and at least one offset");
  std::string moduleFile = options.args.front();
  // From here on the list holds offsets only, as it does from the start with a named debug file.
  options.args.erase(options.args.begin());
  // Checked here and not by the parser, because the argument shares its list with the offsets.
  if (!FileExists(moduleFile)) throw CLI::ValidationError("MODULE-FILE", "file not found: " + moduleFile);
  auto info = std::make_unique<TDebugInfo>(moduleFile);
  if (options.td32 && !info->UsesTD32()) throw Exception("No TD32 debug information in " + moduleFile);
  // Only a warning, and on stderr, so the rows on stdout keep their form for a program reading
  // them. Missing TD32 information under --td32 is an error instead.
  if (!info->HasInfo()) std::fprintf(stderr, "No debug information found for %s\n", moduleFile.c_str());
  return info;
}

// Takes a copy, because OpenDebugInfo changes the argument list.
void Resolve(TResolveOptions options) {
  if (options.args.empty()) throw CLI::ValidationError("OFFSET", "give at least one code offset");
  bool namedFile = !options.mapFile.empty() || !options.jdbgFile.empty();
  // A trial pass whose values are dropped: a bad last offset fails before debug information is
  // opened and before any row is printed. Index 0 is skipped when it is the module file.
  for (size_t i = namedFile ? 0 : 1; i < options.args.size(); ++i) ParseOffset(options.args[i]);
  std::unique_ptr<TDebugInfo> info = OpenDebugInfo(options);
  for (const std::string& text : options.args) {
    uint32_t x = ParseOffset(text);
    // A new record for each offset, so nothing carries over from the previous one.
    TAddrLocationInfo l;
    info->Locate(x, l);
    std::printf("%s\t%s\t%s\t%s\t%s\t%d\n", IntToHex(x, 8).c_str(), l.Module.c_str(), l.Unit.c_str(), l.Proc.c_str(),
                l.Source.c_str(), l.Line);
  }
}

}  // namespace

void RegisterResolveCommand(CLI::App& app) {
  auto options = std::make_shared<TResolveOptions>();
  CLI::App* cmd = app.add_subcommand(
      "resolve",
      "Print module, unit, procedure, source file and line of code offsets, one tab-separated line each. "
      "Given a module file (executable, DLL or package), its debug information is chosen as the profiler "
      "does; --map or --jdbg read that file instead, and then every argument is an offset");
  cmd->add_option("--map", options->mapFile, "Detailed MAP file")->check(CLI::ExistingFile);
  cmd->add_option("--jdbg", options->jdbgFile, "JDBG debug data file")->check(CLI::ExistingFile);
  cmd->add_option("--module", options->module, "Module name to print with --map or --jdbg (default: the debug file's name with .exe)");
  cmd->add_flag("--td32", options->td32, "Read the module's TD32 information, failing when it has none");
  cmd->add_option("ARGS", options->args, "[MODULE-FILE] OFFSET...: hexadecimal code offsets, such as 0x1a2b")->required();
  cmd->callback([options] { Resolve(*options); });
}
