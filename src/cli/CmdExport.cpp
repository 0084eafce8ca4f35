#include <memory>

#include "cli/CliApp.h"
#include "cli/StackReport.h"
#include "foundation/Exceptions.h"
#include "foundation/SafeSave.h"
#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"
#include "results/ResultsXml.h"
#include "results/RunResults.h"

namespace {

struct TExportOptions {
  std::string resultsFile;
  std::string outFile;
  std::string format;  // empty: from OUT's extension
  TStackReportOptions stacks;
};

// The format OUT's extension names, or empty.
std::string FormatOfName(const std::string& fileName) {
  const std::string ext = ExtractFileExt(fileName);
  if (SameText(ext, ".xml")) return "xml";
  if (SameText(ext, ".collapsed") || SameText(ext, ".folded")) return "collapsed";
  return {};
}

void WriteText(const std::string& fileName, const std::string& text) {
  SafeSaveFile(fileName, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void Export(const TExportOptions& options) {
  const std::string format = options.format.empty() ? FormatOfName(options.outFile) : options.format;
  if (format.empty())
    throw CLI::ValidationError("OUT", "cannot tell the format of \"" + options.outFile +
                                          "\": name it .xml or .collapsed, or give --format");
  auto data = LoadResultsFile(options.resultsFile);
  if (format == "xml") {
    SaveResultsAsXML(*data, options.outFile);
    return;
  }
  if (data->CallStacks.Empty())
    throw Exception("These results hold no call stacks: profile without --no-stacks to record them");
  WriteText(options.outFile, CollapsedStacks(data->CallStacks, StackFilterOf(data->CallStacks, options.stacks)));
}

}  // namespace

void RegisterExportCommand(CLI::App& app) {
  auto options = std::make_shared<TExportOptions>();
  CLI::App* cmd = app.add_subcommand(
      "export", "Write a results file as an XML document, or its call stacks for other tools (collapsed: flame graphs)");
  cmd->add_option("FILE", options->resultsFile, "Results file (.txr)")->required()->check(CLI::ExistingFile);
  cmd->add_option("OUT", options->outFile, "The file to write (.xml, .collapsed); an existing one is replaced")
      ->required();
  cmd->add_option("--format", options->format, "xml or collapsed; by default OUT's extension says")
      ->check(CLI::IsMember({"xml", "collapsed"}));
  cmd->add_option("--thread", options->stacks.thread, "Call stacks of one thread only, by its id or name");
  cmd->add_flag("--running-only", options->stacks.runningOnly,
                "Leave out the samples of threads that had not run since their last sample");
  cmd->callback([options] { Export(*options); });
}
