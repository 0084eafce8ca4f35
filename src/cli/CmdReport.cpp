#include <limits>
#include <memory>

#include "cli/CliApp.h"
#include "cli/ResultsReport.h"
#include "results/RunResults.h"

namespace {

void Report(const TReportOptions& options) {
  if (ReportFilter(options) && (options.depth.empty() || options.depth == "modules"))
    throw CLI::ValidationError("--filter", "needs --depth units, procedures or lines");
  auto data = LoadResultsFile(options.resultsFile);
  PrintReport(*data, options);
}

}  // namespace

void RegisterReportCommand(CLI::App& app) {
  auto options = std::make_shared<TReportOptions>();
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
  cmd->callback([options] { Report(*options); });
}
