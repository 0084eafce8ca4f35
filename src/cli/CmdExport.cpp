#include <memory>

#include "cli/CliApp.h"
#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"
#include "results/ResultsXml.h"
#include "results/RunResults.h"

namespace {

struct TExportOptions {
  std::string resultsFile;
  std::string outFile;
};

void Export(const TExportOptions& options) {
  if (!SameText(ExtractFileExt(options.outFile), ".xml"))
    throw CLI::ValidationError("OUT", "cannot export to \"" + options.outFile + "\": only the XML export (.xml) exists");
  auto data = LoadResultsFile(options.resultsFile);
  SaveResultsAsXML(*data, options.outFile);
}

}  // namespace

void RegisterExportCommand(CLI::App& app) {
  auto options = std::make_shared<TExportOptions>();
  CLI::App* cmd = app.add_subcommand("export", "Write a results file as an XML document");
  cmd->add_option("FILE", options->resultsFile, "Results file (.txr)")->required()->check(CLI::ExistingFile);
  cmd->add_option("OUT", options->outFile, "The document to write (.xml); an existing one is replaced")->required();
  cmd->callback([options] { Export(*options); });
}
