/*
 * Writes a results file in another format, chosen by --format or else by the output's name. The
 * format is settled before the results are loaded, so an unknown extension is refused without
 * reading them. ExportResults then gets the data, the format and a filter built from the thread
 * and running-only options.
 */
#include <memory>

#include "cli/CliApp.h"
#include "cli/StackReport.h"
#include "foundation/Exceptions.h"
#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"
#include "results/ResultsExport.h"
#include "results/RunResults.h"

namespace {

struct TExportOptions {
  std::string resultsFile;
  std::string outFile;
  std::string format;  // empty: from OUT's extension
  TStackReportOptions stacks;
};

void Export(const TExportOptions& options) {
  // --format wins over the name: out.json with --format pprof is passed on as pprof.
  const std::string format = options.format.empty() ? ExportFormatOfName(options.outFile) : options.format;
  if (format.empty())
    throw CLI::ValidationError("OUT", "cannot tell the format of \"" + options.outFile +
                                          "\": name it .xml, .collapsed, .json (speedscope), .callgrind, .pb.gz "
                                          "(pprof) or .svg, or give --format");
  auto data = LoadResultsFile(options.resultsFile);
  // The filter refuses a thread of results without stacks; the export says why first.
  const TStackFilter filter =
      format == "xml" || data->CallStacks.Empty() ? TStackFilter{} : StackFilterOf(data->CallStacks, options.stacks);
  // For xml the filter is the default one, so --thread and --running-only have no effect there.
  ExportResults(*data, format, options.outFile, filter, ExtractFileName(options.resultsFile));
}

}  // namespace

void RegisterExportCommand(CLI::App& app) {
  // Held by the callback too, since CLI11 fills the fields by reference during parse, after this
  // function returns.
  auto options = std::make_shared<TExportOptions>();
  CLI::App* cmd = app.add_subcommand(
      "export", "Write a results file as an XML document, or its call stacks for other tools (collapsed: flame graphs)");
  cmd->add_option("FILE", options->resultsFile, "Results file (.txr)")->required()->check(CLI::ExistingFile);
  cmd->add_option("OUT", options->outFile,
                  "The file to write (.xml, .collapsed, .json, .callgrind, .pb.gz, .svg); an existing one is replaced")
      ->required();
  cmd->add_option("--format", options->format,
                  "xml, collapsed (flame-graph tools), speedscope, callgrind (KCachegrind), pprof or svg (a flame "
                  "graph for a browser); by default OUT's name says")
      ->check(CLI::IsMember({"xml", "collapsed", "speedscope", "callgrind", "pprof", "svg"}));
  cmd->add_option("--thread", options->stacks.thread, "Call stacks of one thread only, by its id or name");
  cmd->add_flag("--running-only", options->stacks.runningOnly,
                "Leave out the samples of threads that had not run since their last sample");
  cmd->callback([options] { Export(*options); });
}
