/*
 * Compares two results files and prints the outcome as a tab-separated table or as JSON. The
 * option values gathered by CLI11 land in one shared struct; the callback hands it to the function
 * that checks the confidence, loads both runs, refuses runs of different programs and calls
 * CompareRuns. The output is written before the growth limit is tested, so a script that gets exit
 * code 3 still has the whole table.
 */
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/CliApp.h"
#include "foundation/Exceptions.h"
#include "foundation/StrUtils.h"
#include "results/RunComparison.h"
#include "results/RunResults.h"

namespace {

struct TCompareCommand {
  std::string baseFile;
  std::string newFile;
  std::string depth = "procedures";
  bool inclusive = false;
  double confidencePercent = 99;
  // Taken from a default TCompareOptions, so the command line's defaults follow the comparison's
  // own.
  double allowancePoints = TCompareOptions{}.AllowancePoints;
  double dispersion = TCompareOptions{}.Dispersion;
  // Unset means no limit. That differs from 0, which makes any significant growth end with code 3.
  std::optional<double> failAbove;
  bool json = false;
};

TCompareDepth DepthOf(const std::string& depth) {
  if (depth == "units") return TCompareDepth::Units;
  if (depth == "lines") return TCompareDepth::Lines;
  // The check on --depth lets three words through, so what arrives here is "procedures". A new
  // depth needs a case here as well as in that check, or it would silently compare procedures.
  return TCompareDepth::Procedures;
}

const char* ColumnOf(TCompareDepth depth) {
  switch (depth) {
    case TCompareDepth::Units: return "Unit";
    case TCompareDepth::Lines: return "Line";
    default: return "Procedure";
  }
}

void PrintTable(const TRunComparison& comparison, const TCompareCommand& options, TCompareDepth depth) {
  // Counted in a pass of its own because the total stands in the line above the rows.
  int significant = 0;
  for (const TComparisonRow& row : comparison.Rows) significant += row.Significant ? 1 : 0;
  // %g drops trailing zeros, so a confidence of 99 prints as 99 and 99.5 as 99.5.
  std::printf("%d significant %s at %s %% confidence for the whole table, with dispersion %s and allowance %s points "
              "(%s%s: %lld samples, %s: %lld samples)\n",
              significant, significant == 1 ? "change" : "changes", Format("%g", options.confidencePercent).c_str(),
              Format("%g", options.dispersion).c_str(), Format("%g", options.allowancePoints).c_str(),
              options.inclusive ? "inclusive shares; " : "",
              options.baseFile.c_str(), static_cast<long long>(comparison.BaseTotal), options.newFile.c_str(),
              static_cast<long long>(comparison.NewTotal));
  std::printf("Base\tNew\tBase %%\tNew %%\tChange\tSignificant\t%s\n", ColumnOf(depth));
  for (const TComparisonRow& row : comparison.Rows) {
    const char* presence = row.Presence == TComparisonRow::TPresence::New    ? " (new)"
                           : row.Presence == TComparisonRow::TPresence::Gone ? " (gone)"
                                                                              : "";
    // The change carries its sign, as +1.25 or -0.40. The casts to long long match %lld whatever
    // integer type the counts have.
    std::printf("%lld\t%lld\t%.2f\t%.2f\t%+.2f\t%s\t%s%s\n", static_cast<long long>(row.BaseSamples),
                static_cast<long long>(row.NewSamples), row.BaseShare, row.NewShare, row.ChangePoints,
                row.Significant ? "yes" : "no", row.Name.c_str(), presence);
  }
}

void Compare(const TCompareCommand& options) {
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  // Thrown inside the callback, the error reaches RunCli as a ParseError and ends with the usage
  // code.
  if (!(options.confidencePercent > 0 && options.confidencePercent < 100))
    throw CLI::ValidationError("--confidence", "must lie between 0 and 100, both excluded");
  auto base = LoadResultsFile(options.baseFile);
  auto next = LoadResultsFile(options.newFile);
  const std::string baseProgram = ProgramModuleName(*base), newProgram = ProgramModuleName(*next);
  // Runs are refused only when both name their program; a file without a name is compared with any
  // other.
  if (!baseProgram.empty() && !newProgram.empty() && !SameText(baseProgram, newProgram))
    throw Exception("Cannot compare runs of different programs: \"" + options.baseFile + "\" is of " + baseProgram +
                    ", \"" + options.newFile + "\" of " + newProgram);
  TCompareOptions compare;
  compare.Depth = DepthOf(options.depth);
  compare.Inclusive = options.inclusive;
  // From percent to a fraction: 99 becomes 0.99.
  compare.Confidence = options.confidencePercent / 100;
  compare.AllowancePoints = options.allowancePoints;
  compare.Dispersion = options.dispersion;
  const TRunComparison comparison = CompareRuns(*base, *next, compare);
  if (options.json)
    std::fputs(ComparisonJson(comparison).c_str(), stdout);
  else
    PrintTable(comparison, options, compare.Depth);
  if (!options.failAbove) return;
  // Only growth beyond the limit counts, and only when significant: with --fail-above 2 a
  // significant change of +2.5 ends with code 3, while +2.0, -5 or an insignificant +8 do not.
  for (const TComparisonRow& row : comparison.Rows)
    if (row.Significant && row.ChangePoints > *options.failAbove) throw TExitWith{kExitRegression};
}

}  // namespace

void RegisterCompareCommand(CLI::App& app) {
  // Shared with the callback: CLI11 writes the values through references during parse, after this
  // function has returned, so the struct must outlive it.
  auto options = std::make_shared<TCompareCommand>();
  CLI::App* cmd = app.add_subcommand(
      "compare",
      "Compare two runs of one program: each procedure's share of the samples in both, the change in percentage "
      "points and whether it is significant (a two-proportion test on the sample counts, Holm-corrected so that the "
      "confidence holds for the whole table), significant changes first, largest first");
  cmd->add_option("BASE", options->baseFile, "Results file of the earlier run (.txr)")->required()->check(CLI::ExistingFile);
  cmd->add_option("NEW", options->newFile, "Results file of the later run (.txr)")->required()->check(CLI::ExistingFile);
  cmd->add_option("--depth", options->depth, "Compare procedures, units or source lines")
      ->capture_default_str()
      ->check(CLI::IsMember({"procedures", "units", "lines"}));
  cmd->add_flag("--inclusive", options->inclusive,
                "Compare the shares of the samples with each entity anywhere on their call stack (needs whole stacks "
                "in both runs) instead of the samples in it");
  cmd->add_option("--confidence", options->confidencePercent,
                  "Confidence in percent for the whole table: the chance that no row is flagged when nothing changed "
                  "beyond the allowance")
      ->capture_default_str()
      ->option_text("PERCENT");
  cmd->add_option("--allowance", options->allowancePoints,
                  "Changes of up to this many percentage points count as no change: only the part of a change beyond "
                  "it is tested")
      ->capture_default_str()
      ->option_text("POINTS")
      ->check(CLI::Range(0.0, 99.0));
  cmd->add_option("--dispersion", options->dispersion,
                  "Run-to-run variation beyond the binomial: a run's share p varies between runs with variance "
                  "DISPERSION * p(1 - p) on top of its sampling noise (0: none, the plain binomial)")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 0.99));
  cmd->add_option("--fail-above", options->failAbove,
                  "Exit with code 3 when some share grew significantly by more than this many percentage points")
      ->option_text("POINTS")
      ->check(CLI::Range(0.0, 100.0));
  cmd->add_flag("--json", options->json, "Write the table as JSON to standard output instead, for scripts");
  cmd->callback([options] { Compare(*options); });
}
