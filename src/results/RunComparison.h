// Two runs of one program compared: for each procedure (unit, or line) its share of the
// samples in each run, the change in percentage points, and whether that change is
// significant. A count of samples is a binomial draw: a change is judged by a test on the
// counts, never by the bare difference of the shares.
//
// The test: a two-proportion z test (pooled) on the samples of each row against each run's
// total, two-sided. The rows are many tests at once, so Holm's step-down procedure holds the
// chance of any false alarm in the whole table at 1 - Confidence, not in each row.
//
// Holm alone is not enough: real runs differ by more than the binomial. The time a program's
// parts take shifts between runs (caches, the processor's speed and the machine's other
// programs vary), so even with unlimited samples two runs of the same program differ by
// points in their largest shares. The test therefore takes each run's share as drawn around
// the program's with variance Dispersion * p(1 - p) beyond its sampling noise, a
// beta-binomial model: the variance of the difference is p(1 - p) (1/n1 + 1/n2 + 2
// Dispersion). 44 runs of the demo under Wine (2,000 samples each) spread its shares by
// about 2 points at 60 %, a Dispersion of about 0.0012 beyond the binomial's 1.1 points; in
// 22 pairs, 0.001 flagged one pair, 0.002 and 0.003 none, and 0.003 still caught every one of
// 6 runs with the hot spot's work doubled (+15 points). Hence the default 0.003; measure a
// program's own with bench/compare/false_alarms.sh. An allowance in points (none by default)
// can in addition set a smallest change worth reporting.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TProfilingData;
struct TAddrLocationInfo;

enum class TCompareDepth { Units, Procedures, Lines };

// Measured on runs of the demo under Wine (bench/compare/false_alarms.sh).
inline constexpr double kDefaultDispersion = 0.003;

struct TCompareOptions {
  TCompareDepth Depth = TCompareDepth::Procedures;
  // Shares of the samples with the entity anywhere in their stack, counted once per sample;
  // needs the whole call stacks in both runs.
  bool Inclusive = false;
  // For the whole table: the chance that no row is flagged when no share changed by more
  // than the allowance. Above 0 and below 1.
  double Confidence = 0.99;
  // Changes up to this many percentage points count as run-to-run variation. At least 0.
  double AllowancePoints = 0;
  // Run-to-run variation beyond the binomial, as the beta-binomial's intra-run correlation:
  // a run's share p varies between runs with variance Dispersion * p(1 - p) on top of its
  // sampling noise. At least 0, below 1.
  double Dispersion = kDefaultDispersion;
};

struct TComparisonRow {
  enum class TPresence { Both, New, Gone };
  // "Unit.Procedure" ("Unit", "Unit.Procedure line N"); code without debug information is
  // named by its module.
  std::string Name;
  TPresence Presence = TPresence::Both;
  int64_t BaseSamples = 0;
  int64_t NewSamples = 0;
  double BaseShare = 0;  // percent of the base run's samples
  double NewShare = 0;
  double ChangePoints = 0;  // NewShare - BaseShare
  // Of the row's own test, before the correction for the many rows.
  double PValue = 1;
  bool Significant = false;
};

struct TRunComparison {
  int64_t BaseTotal = 0;
  int64_t NewTotal = 0;
  double Confidence = 0;
  double AllowancePoints = 0;
  double Dispersion = 0;
  // Significant rows first, then by the size of the change, largest first, then by name.
  std::vector<TComparisonRow> Rows;
};

// The row a location counts in at a depth, as TComparisonRow::Name gives it.
std::string ComparisonRowName(const TAddrLocationInfo& at, TCompareDepth depth);

// Raises an Exception when asked for Inclusive and either run has no call stacks, or when
// the options are out of range. The runs are only read.
TRunComparison CompareRuns(const TProfilingData& base, const TProfilingData& next, const TCompareOptions& options);

// The two-sided p-value of a two-proportion z test: x1 of n1 against x2 of n2, the part of
// the difference beyond allowance (a proportion) tested. 1 where either total is 0 or the
// pooled proportion is 0 or 1.
double TwoProportionPValue(int64_t x1, int64_t n1, int64_t x2, int64_t n2, double allowance, double dispersion = 0);
// Holm's step-down procedure: which of the p-values are rejected with the family-wise error
// rate at most alpha.
std::vector<bool> HolmRejections(const std::vector<double>& pValues, double alpha);

// The program the results are of: the name of the ".exe" module with the most samples, or
// empty when no sample is in one.
std::string ProgramModuleName(const TProfilingData& results);

// The comparison as a JSON object for scripts: totals, confidence, allowance and the rows
// with their figures (presence as "both", "new" or "gone").
std::string ComparisonJson(const TRunComparison& comparison);
