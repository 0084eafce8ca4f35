#include <cstdio>
#include <memory>

#include "cli/CliApp.h"
#include "results/RunResults.h"

namespace {

struct TMergeOptions {
  std::string outFile;
  std::vector<std::string> inFiles;
};

void Merge(const TMergeOptions& options) {
  // All inputs are read before the output is written, so it may be one of them, and a
  // refusal leaves no output. A refused input is named in the refusal.
  auto merged = LoadResultsFile(options.inFiles.front());
  for (size_t i = 1; i < options.inFiles.size(); ++i) {
    auto next = LoadResultsFile(options.inFiles[i]);
    if (next->AddressWidth != merged->AddressWidth)
      throw Exception(std::string(kCannotMergeWidths) + ": " + options.inFiles[i]);
    merged->MergeResults(std::move(next));
  }
  merged->SaveToFile(options.outFile);
  std::printf("%s: %d entries, %d samples from %d files\n", options.outFile.c_str(), merged->InfoCount(),
              merged->TotalProfilingSamples, static_cast<int>(options.inFiles.size()));
}

}  // namespace

void RegisterMergeCommand(CLI::App& app) {
  auto options = std::make_shared<TMergeOptions>();
  CLI::App* cmd = app.add_subcommand("merge", "Merge results files into one, adding up their samples");
  cmd->add_option("-o,--output", options->outFile, "The results file to write (.txr); an existing one is kept as .bak")
      ->required();
  cmd->add_option("IN", options->inFiles, "Results files (.txr), in order")->required()->check(CLI::ExistingFile);
  cmd->callback([options] { Merge(*options); });
}
