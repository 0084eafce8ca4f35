#include <limits>
#include <memory>

#include "cli/CliApp.h"
#include "cli/ResultsReport.h"
#include "cli/StackReport.h"
#include "results/RunResults.h"

namespace {

struct TReportCommand {
  TReportOptions report;
  TStackReportOptions stacks;
  bool tree = false;
};

void Report(const TReportCommand& options) {
  if (ReportFilter(options.report) && (options.report.depth.empty() || options.report.depth == "modules"))
    throw CLI::ValidationError("--filter", "needs --depth units, procedures or lines");
  auto data = LoadResultsFile(options.report.resultsFile);
  if (options.tree)
    PrintCallTree(data->CallStacks, options.stacks);
  else
    PrintReport(*data, options.report);
}

}  // namespace

void RegisterReportCommand(CLI::App& app) {
  auto command = std::make_shared<TReportCommand>();
  TReportOptions* options = &command->report;
  CLI::App* cmd = app.add_subcommand(
      "report",
      "Print a results file as the results page shows it: the module tree, or one level of it, with Samples, Local "
      "Ratio and Global Ratio, by Samples descending");
  cmd->add_option("FILE", options->resultsFile, "Results file (.txr)")->required()->check(CLI::ExistingFile);
  cmd->add_option("--depth", options->depth, "Print one level only instead of the whole tree")
      ->check(CLI::IsMember({"modules", "units", "procedures", "lines"}));
  cmd->add_option("--filter", options->filter,
                  "With --depth units: a module name; procedures: a unit name; lines: Unit.Procedure or a unit name. "
                  "All means no filter");
  cmd->add_flag("--callers", options->callers, "Follow each entity with the grid of its callers (lines starting with a tab)");
  // A range with a bound of its own: PositiveNumber's message names the largest double.
  cmd->add_option("--top", options->top, "Print at most N entities per level and N rows per callers grid")
      ->check(CLI::Range(1, std::numeric_limits<int>::max()));
  cmd->add_flag("--tree", command->tree,
                "Print the call tree of the whole stacks instead: every path from the outermost caller, with the "
                "samples through it (Total) and in it (Self)");
  cmd->add_option("--min", command->stacks.minPercent, "With --tree: leave out paths under this share of the samples")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 100.0));
  cmd->add_option("--thread", command->stacks.thread, "With --tree: one thread only, by its id or name");
  cmd->add_flag("--running-only", command->stacks.runningOnly,
                "With --tree: leave out the samples of threads that had not run since their last sample");
  cmd->callback([command] { Report(*command); });
}
