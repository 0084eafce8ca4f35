#include <memory>

#include "cli/CliApp.h"
#include "cli/StackReport.h"
#include "foundation/Exceptions.h"
#include "foundation/SafeSave.h"
#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"
#include "results/ResultsXml.h"
#include "results/StackExports.h"
#include "results/RunResults.h"

namespace {

struct TExportOptions {
  std::string resultsFile;
  std::string outFile;
  std::string format;  // empty: from OUT's extension
  TStackReportOptions stacks;
};

// The format OUT's name says, or empty.
std::string FormatOfName(const std::string& fileName) {
  const std::string name = LowerCase(ExtractFileName(fileName));
  const std::string ext = ExtractFileExt(name);
  if (ext == ".xml") return "xml";
  if (ext == ".collapsed" || ext == ".folded") return "collapsed";
  if (ext == ".json") return "speedscope";
  if (ext == ".callgrind" || name.starts_with("callgrind.out")) return "callgrind";
  if (ext == ".pprof" || name.ends_with(".pb.gz")) return "pprof";
  if (ext == ".svg") return "svg";
  return {};
}

std::string StacksIn(const std::string& format, const TRunResults& data, const TStackFilter& filter,
                     const std::string& title) {
  if (format == "collapsed") return CollapsedStacks(data.CallStacks, filter);
  if (format == "speedscope") return SpeedscopeJson(data.CallStacks, filter, title);
  if (format == "callgrind") return CallgrindProfile(data.CallStacks, filter);
  if (format == "pprof") return PprofProfile(data.CallStacks, filter);
  return FlameGraphSvg(data.CallStacks, filter, title);
}

void WriteText(const std::string& fileName, const std::string& text) {
  SafeSaveFile(fileName, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void Export(const TExportOptions& options) {
  const std::string format = options.format.empty() ? FormatOfName(options.outFile) : options.format;
  if (format.empty())
    throw CLI::ValidationError("OUT", "cannot tell the format of \"" + options.outFile +
                                          "\": name it .xml, .collapsed, .json (speedscope), .callgrind, .pb.gz "
                                          "(pprof) or .svg, or give --format");
  auto data = LoadResultsFile(options.resultsFile);
  if (format == "xml") {
    SaveResultsAsXML(*data, options.outFile);
    return;
  }
  if (data->CallStacks.Empty())
    throw Exception("These results hold no call stacks: profile without --no-stacks to record them");
  WriteText(options.outFile, StacksIn(format, *data, StackFilterOf(data->CallStacks, options.stacks),
                                     ExtractFileName(options.resultsFile)));
}

}  // namespace

void RegisterExportCommand(CLI::App& app) {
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
