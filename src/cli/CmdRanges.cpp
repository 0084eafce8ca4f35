/*
 * Adds the subcommand that lists code ranges. The parser fills the shared options, then the
 * callback checks them, lets the scanner for the given file fill two parallel lists, and prints
 * entry i of both as one hexadecimal line.
 */
#include <cstdio>
#include <memory>

#include "cli/CliApp.h"
#include "debuginfo/DebugInfo.h"
#include "debuginfo/JdbgScanner.h"
#include "debuginfo/MapScanner.h"
#include "foundation/StrUtils.h"

namespace {

struct TRangesOptions {
  std::string mapFile;
  std::string jdbgFile;
};

void PrintRanges(const TRangesOptions& options) {
  // Equal means both empty or both given, so one test rejects either mistake before a file is
  // read.
  if (options.mapFile.empty() == options.jdbgFile.empty())
    throw CLI::ValidationError("ranges", "give exactly one of --map and --jdbg");
  std::vector<uint32_t> starts, ends;
  if (!options.mapFile.empty()) {
    TMapScanner(options.mapFile).GetCodeRanges(starts, ends);
  } else {
    std::vector<uint8_t> data = ReadJdbgFile(options.jdbgFile);
    TBinDebugScanner(data).GetCodeRanges(starts, ends);
  }
  for (size_t i = 0; i < starts.size(); ++i)
    std::printf("%s\t%s\n", IntToHex(starts[i], 8).c_str(), IntToHex(ends[i], 8).c_str());
}

}  // namespace

void RegisterRangesCommand(CLI::App& app) {
  auto options = std::make_shared<TRangesOptions>();
  CLI::App* cmd = app.add_subcommand(
      "ranges", "Print the code ranges known to a debug file: start and end (exclusive), one range a line");
  cmd->add_option("--map", options->mapFile, "Detailed MAP file")->check(CLI::ExistingFile);
  cmd->add_option("--jdbg", options->jdbgFile, "JDBG debug data file")->check(CLI::ExistingFile);
  cmd->callback([options] { PrintRanges(*options); });
}
