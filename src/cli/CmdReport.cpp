/*
 * Adds the subcommand that prints a results file in one of several views. The parser writes into
 * one shared TReportCommand, and its callback then hands the whole set to Report, which checks the
 * filter, loads the file and calls one printer. The plain report reads the part in report, while
 * the views of whole stacks read the part in stacks. Clashes between views are declared as
 * exclusions on the options, so Report itself only has to pick the first view that was asked for.
 */
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliApp.h"
#include "cli/ResultsReport.h"
#include "cli/StackReport.h"
#include "foundation/FileSystem.h"
#include "project/SearchPaths.h"
#include "results/RunResults.h"

namespace {

struct TReportCommand {
  TReportOptions report;
  TStackReportOptions stacks;
  bool tree = false;
  bool inverted = false;
  std::string butterfly;
  bool own = false;
  std::vector<std::string> ownUnits;
  std::string program;
};

// Where the console looks for the program's own sources: below the results file's folder
// and the program's (its project's, when built into Release\Win32 or Debug\Win32).
std::vector<std::string> OwnSourceFolders(const TReportCommand& options) {
  // A name without a folder would otherwise have the file system's root searched.
  auto orHere = [](std::string folder) { return folder.empty() ? std::string(".") : folder; };
  // A bare "results.txr" has the empty path as its folder, which becomes "." here. This folder is
  // in the list with or without --program.
  std::vector<std::string> folders{orHere(ExtractFilePath(options.report.resultsFile))};
  if (!options.program.empty()) folders.push_back(orHere(ApplicationProjectDirectory(options.program)));
  return folders;
}

void Report(const TReportCommand& options) {
  // The filter needs a level to apply to, and neither the whole tree nor the module level takes
  // one. The test uses ReportFilter rather than the raw text, so "--filter All" passes without
  // --depth. It stands before the load so that a wrong combination fails without reading the file.
  if (ReportFilter(options.report) && (options.report.depth.empty() || options.report.depth == "modules"))
    throw CLI::ValidationError("--filter", "needs --depth units, procedures or lines");
  auto data = LoadResultsFile(options.report.resultsFile);
  // The order matters: --tree may accompany --own and then only changes how own code is printed,
  // so the own-code branch must be tested before the plain tree. Patterns alone select that branch
  // too, which is how --own-unit implies --own.
  if (options.inverted)
    PrintInvertedTree(data->CallStacks, options.stacks);
  else if (!options.butterfly.empty())
    PrintButterfly(data->CallStacks, options.stacks, options.butterfly);
  else if (options.own || !options.ownUnits.empty())
    PrintOwnCode(data->CallStacks, options.stacks, ConsoleOwnCodeRule(options.ownUnits, OwnSourceFolders(options)),
                 options.tree);
  else if (options.tree)
    PrintCallTree(data->CallStacks, options.stacks);
  else
    PrintReport(*data, options.report);
}

}  // namespace

void RegisterReportCommand(CLI::App& app) {
  // The options are bound to the fields of this object by reference and written during parsing,
  // after this function has returned. The callback's copy of the pointer keeps the object alive
  // until then.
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
  CLI::Option* tree = cmd->add_flag(
      "--tree", command->tree,
      "Print the call tree of the whole stacks instead: every path from the outermost caller, with the samples "
      "through it (Total) and in it (Self)");
  CLI::Option* inverted = cmd->add_flag(
      "--inverted", command->inverted,
      "Print the inverted call tree instead: each leaf procedure with the samples spent in it, its callers below it");
  CLI::Option* butterfly = cmd->add_option(
      "--butterfly", command->butterfly,
      "Print one procedure's callers and callees instead, with their samples and share of the procedure's. NAME is "
      "Unit.Procedure, or the procedure alone when that names one; case does not matter");
  butterfly->option_text("NAME");
  CLI::Option* own = cmd->add_flag(
      "--own", command->own,
      "Charge each sample to the nearest procedure of the program's own code on its stack (to its leaf when there is "
      "none) and print the procedures by samples charged; with --tree, the call tree cut below them. Own code: units "
      "whose source is found below the results file's folder or --program's, else units named outside the Delphi "
      "run-time library (System, Vcl, Winapi, Data, ... and SysUtils, Forms, ... of older Delphi)");
  CLI::Option* ownUnit = cmd->add_option(
      "--own-unit", command->ownUnits,
      "Own code is what this pattern matches instead (Unit or Unit.Procedure, * and ? wildcards, case does not "
      "matter); may be repeated; implies --own");
  // An option bound to a vector would otherwise take the words after it as further patterns. With
  // one value for each use, "--own-unit Main.* run.txr" leaves run.txr to be the FILE argument.
  ownUnit->option_text("PATTERN")->allow_extra_args(false);
  cmd->add_option("--program", command->program,
                  "With --own: the profiled program, below whose folder its own sources are looked for too")
      ->option_text("EXE");
  // An exclusion works in both directions, so each pair is declared once. Neither --own nor
  // --own-unit excludes --tree, because that pair is a view of its own.
  inverted->excludes(tree);
  butterfly->excludes(tree)->excludes(inverted);
  own->excludes(inverted)->excludes(butterfly);
  ownUnit->excludes(inverted)->excludes(butterfly);
  // The default shown in the help is the field's current value, 0.5. Both bounds are allowed: 0
  // leaves out nothing, and 100 keeps only what has the full share.
  cmd->add_option("--min", command->stacks.minPercent,
                  "With the views of whole stacks: leave out paths, callers, callees and procedures under this share "
                  "of the samples (of the procedure's, for --butterfly)")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 100.0));
  cmd->add_option("--thread", command->stacks.thread,
                  "With the views of whole stacks: one thread only, by its id or name");
  cmd->add_flag("--running-only", command->stacks.runningOnly,
                "With the views of whole stacks: leave out the samples of threads that had not run since their last "
                "sample");
  // Runs after parsing, when the fields hold their final values.
  cmd->callback([command] { Report(*command); });
}
