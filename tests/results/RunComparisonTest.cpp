/*
 * Checks the comparison of two runs from its arithmetic up to its JSON text. The lower tests feed
 * the two-proportion test and the Holm procedure plain numbers; the others build small runs from
 * name and count pairs, or from call stacks, and pass them to CompareRuns. Describe turns the
 * resulting rows into one string, so a single expected text covers their order, counts, presence
 * and significance. The JSON test fills in a comparison by hand and so does not depend on the
 * statistics.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CallStacksSupport.h"
#include "ResultsModelSupport.h"
#include "foundation/Exceptions.h"
#include "results/RunComparison.h"

namespace {

using TCounts = std::vector<std::pair<std::string, int32_t>>;

// A run of App.exe: "Unit.Procedure" or "Unit.Procedure:line" with its samples; "dll:" names
// code without debug information in that module.
std::unique_ptr<TRunResults> RunOf(const TCounts& counts) {
  // AddEntry adds each count to the run's total, so the shares follow from the counts alone: 600
  // and 400 make a run of 1000 samples with shares of 60 and 40 percent.
  auto made = std::make_unique<TRunResults>();
  TRunResults& run = *made;
  for (const auto& [where, samples] : counts) {
    if (where.starts_with("dll:")) {
      AddEntry(run, {where.substr(4), "???", "???", "???", 0}, samples);
      continue;
    }
    const size_t dot = where.find('.'), colon = where.find(':');
    const int line = colon == std::string::npos ? 0 : std::stoi(where.substr(colon + 1));
    AddEntry(run, {"App.exe", where.substr(0, dot), where.substr(dot + 1, colon - dot - 1), "App.pas", line}, samples);
  }
  return made;
}

// "Name base>new" per row in their order, "*" after a significant one, "(new)"/"(gone)".
std::string Describe(const TRunComparison& comparison) {
  std::string text;
  for (const TComparisonRow& row : comparison.Rows) {
    if (!text.empty()) text += ' ';
    text += row.Name + " " + std::to_string(row.BaseSamples) + ">" + std::to_string(row.NewSamples);
    // The presence mark comes before the star, as in "B.Q 100>0(gone)*".
    if (row.Presence == TComparisonRow::TPresence::New) text += "(new)";
    if (row.Presence == TComparisonRow::TPresence::Gone) text += "(gone)";
    if (row.Significant) text += "*";
  }
  return text;
}

// Plain binomial tests, unless a case asks for more.
TCompareOptions At(TCompareDepth depth, double allowance = 1.0, double dispersion = 0) {
  TCompareOptions options;
  options.Depth = depth;
  options.AllowancePoints = allowance;
  options.Dispersion = dispersion;
  return options;
}

// The test's figures against values worked out by hand (z = 0.2 / sqrt(0.6 * 0.4 * 0.02)).
TEST(RunComparison, TwoProportionTest) {
  // The allowance here is a proportion, whereas AllowancePoints counts percentage points. With 0.1
  // of the 0.2 difference allowed, z = 0.1 / sqrt(0.24 * 0.02) = 1.44. Dispersion enters once for
  // each run: 1/100 + 1/100 + 2 * 0.01 and 1/10000 + 1/10000 + 2 * 0.0199 both make 0.04, which is
  // why the last two cases share a p-value.
  const struct {
    int64_t x1, n1, x2, n2;
    double allowance, p;
    double dispersion = 0;
  } cases[] = {
      {50, 100, 70, 100, 0, 0.0038924},
      {70, 100, 50, 100, 0, 0.0038924},  // two-sided
      {50, 100, 50, 100, 0, 1},
      {50, 100, 70, 100, 0.2, 1},  // all of the change within the allowance
      {50, 100, 70, 100, 0.1, 0.1489147},
      {0, 100, 0, 50, 0, 1},  // nothing to test: pooled proportion 0
      {100, 100, 50, 50, 0, 1},
      {5, 0, 3, 10, 0, 1},  // an empty run
      // Dispersion adds to the variance whatever the counts: z = 0.2 / sqrt(0.24 * (0.02 + 0.02)).
      {50, 100, 70, 100, 0, 0.0412268, 0.01},
      {5000, 10000, 7000, 10000, 0, 0.0412268, 0.0199},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(TwoProportionPValue(c.x1, c.n1, c.x2, c.n2, c.allowance, c.dispersion), c.p, 1e-6)
        << c.x1 << "/" << c.n1 << " " << c.x2 << "/" << c.n2 << " allowance " << c.allowance;
}

// Holm steps down through the p-values in ascending order and stops at the first it keeps.
TEST(RunComparison, HolmRejectsStepByStep) {
  // The flags stand in the order of the input, not of the sorted values. In the second case 0.01
  // passes 0.05 / 3, then 0.03 fails 0.05 / 2 and ends the procedure, so 0.04 is kept although it
  // is below 0.05.
  const struct {
    std::vector<double> p;
    std::vector<bool> rejected;
  } cases[] = {
      {{0.012, 0.02, 0.04}, {true, true, true}},  // Bonferroni would keep the last two
      {{0.01, 0.04, 0.03}, {true, false, false}},
      {{0.001, 0.5, 0.002}, {true, false, true}},
      {{0.06}, {false}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(HolmRejections(c.p, 0.05), c.rejected);
}

TEST(RunComparison, FlagsWhatChangedBeyondNoise) {
  const TCompareOptions kPlain = At(TCompareDepth::Procedures);
  // The expected rows run from the largest change in share to the smallest, and equal changes run
  // by name. By the formula of the two-proportion test, with one point allowed, the 5 points of
  // B.Q give z = 0.04 / sqrt(0.225 * 0.775 * 0.002) = 2.14, while the 10 points of C.R give 6.7. A
  // dispersion of 0.008 raises 0.002 to 0.018, which brings even A.P down to about 2.4. On a
  // million samples 0.8 points is far beyond noise, so there only the allowance keeps the rows
  // unflagged.
  const struct {
    const char* what;
    TCounts base, next;
    TCompareOptions options;
    std::string rows;
  } cases[] = {
      {"equal runs", {{"A.P", 600}, {"B.Q", 400}}, {{"A.P", 600}, {"B.Q", 400}}, kPlain, "A.P 600>600 B.Q 400>400"},
      {"a large shift; 5 points on 1000 samples is noise, 10 is not",
       {{"A.P", 600}, {"B.Q", 250}, {"C.R", 150}},
       {{"A.P", 750}, {"B.Q", 200}, {"C.R", 50}},
       kPlain,
       "A.P 600>750* C.R 150>50* B.Q 250>200"},
      {"the same shift within a run-to-run variation of dispersion 0.008",
       {{"A.P", 600}, {"B.Q", 250}, {"C.R", 150}},
       {{"A.P", 750}, {"B.Q", 200}, {"C.R", 50}},
       TCompareOptions{TCompareDepth::Procedures, false, 0.99, 0, 0.008},
       "A.P 600>750 C.R 150>50 B.Q 250>200"},
      {"a shift of 40 points is beyond it",
       {{"A.P", 400}, {"B.Q", 600}},
       {{"A.P", 800}, {"B.Q", 200}},
       {},
       "A.P 400>800* B.Q 600>200*"},
      {"new and gone",
       {{"A.P", 900}, {"B.Q", 100}},
       {{"A.P", 900}, {"C.R", 100}},
       kPlain,
       "B.Q 100>0(gone)* C.R 0>100(new)* A.P 900>900"},
      {"a procedure named with its unit, as JDBG names them, is named once",
       {{"U.U.P", 100}},
       {{"U.U.P", 100}},
       kPlain,
       "U.P 100>100"},
      {"tiny counts", {{"A.P", 3}, {"B.Q", 7}}, {{"B.Q", 10}}, kPlain, "A.P 3>0(gone) B.Q 7>10"},
      {"within the allowance on a million samples",
       {{"A.P", 500000}, {"B.Q", 500000}},
       {{"A.P", 508000}, {"B.Q", 492000}},
       kPlain,
       "A.P 500000>508000 B.Q 500000>492000"},
      {"the same without an allowance",
       {{"A.P", 500000}, {"B.Q", 500000}},
       {{"A.P", 508000}, {"B.Q", 492000}},
       At(TCompareDepth::Procedures, 0),
       "A.P 500000>508000* B.Q 500000>492000*"},
      {"units add up their procedures",
       {{"U.P", 300}, {"U.Q", 400}, {"V.R", 300}},
       {{"U.P", 400}, {"U.Q", 300}, {"V.R", 300}},
       At(TCompareDepth::Units),
       "U 700>700 V 300>300"},
      {"lines part their procedure; code without debug information goes by its module",
       {{"U.P:10", 300}, {"U.P:20", 300}, {"dll:ntdll.dll", 400}},
       {{"U.P:10", 450}, {"U.P:20", 150}, {"dll:ntdll.dll", 400}},
       At(TCompareDepth::Lines),
       "U.P line 10 300>450* U.P line 20 300>150* ntdll.dll 400>400"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Describe(CompareRuns(*RunOf(c.base), *RunOf(c.next), c.options)), c.rows) << c.what;
}

// Inclusive shares count a procedure once per sample, however often its stack holds it.
TEST(RunComparison, InclusiveSharesCountEachSampleOnce) {
  // Only the stacks are filled in, so the totals have to come from them: 80 + 20 = 100. App.Work
  // stands twice in the stack of 80 samples and must still count 80, not 160.
  TRunResults base, next;
  base.CallStacks = StacksOf({{{"App.Main", "App.Work"}, 50}, {{"App.Main", "App.Idle"}, 50}});
  next.CallStacks = StacksOf({{{"App.Main", "App.Work", "App.Work"}, 80}, {{"App.Main", "App.Idle"}, 20}});
  TCompareOptions options = At(TCompareDepth::Procedures);
  options.Inclusive = true;
  TRunComparison comparison = CompareRuns(base, next, options);
  EXPECT_EQ(Describe(comparison), "App.Idle 50>20* App.Work 50>80* App.Main 100>100");
  EXPECT_EQ(comparison.NewTotal, 100);
  // App.Idle and App.Work both move by 30 points, so the name decides their order and App.Work is
  // at index 1.
  EXPECT_DOUBLE_EQ(comparison.Rows[1].NewShare, 80.0);

  // Without stacks on one side there is nothing to count.
  auto flat = RunOf({{"App.Main", 100}});
  // RunOf adds entries but no call stacks, and a run like that is refused on either side of an
  // inclusive comparison.
  EXPECT_THROW(CompareRuns(base, *flat, options), Exception);
  EXPECT_THROW(CompareRuns(*flat, next, options), Exception);
}

TEST(RunComparison, RefusesConfidenceOutOfRange) {
  auto run = RunOf({{"A.P", 1}});
  // The bounds 0 and 1 are refused as well as the values beyond them. Comparing a run with itself
  // leaves the confidence as the only reason to throw.
  for (double confidence : {0.0, 1.0, 1.5, -0.1}) {
    TCompareOptions options;
    options.Confidence = confidence;
    EXPECT_THROW(CompareRuns(*run, *run, options), Exception) << confidence;
  }
}

// The program is the .exe module with the most samples, whatever the DLLs hold.
TEST(RunComparison, ProgramModuleName) {
  EXPECT_EQ(ProgramModuleName(*RunOf({{"dll:ntdll.dll", 900}, {"A.P", 10}})), "App.exe");
  // Without an .exe module the name is empty; the busiest DLL does not take its place.
  EXPECT_EQ(ProgramModuleName(*RunOf({{"dll:ntdll.dll", 9}})), "");
}

TEST(RunComparison, JsonEscapesNamesAndCarriesTheFigures) {
  TRunComparison comparison;
  comparison.BaseTotal = 10;
  comparison.NewTotal = 20;
  comparison.Confidence = 0.99;
  comparison.AllowancePoints = 1;
  TComparisonRow row;
  row.Name = "U.\"Odd\\Name\"\t";
  row.Presence = TComparisonRow::TPresence::New;
  row.NewSamples = 5;
  row.NewShare = 25;
  row.ChangePoints = 25;
  row.PValue = 0.00125;
  row.Significant = true;
  comparison.Rows.push_back(row);
  // The whole text is compared, so key order and line breaks count too. The confidence of 0.99 is
  // written as 99 percent, and fields not set above appear as 0.
  EXPECT_EQ(ComparisonJson(comparison),
            "{\"baseSamples\":10,\"newSamples\":20,\"confidence\":99,\"allowancePoints\":1,\"dispersion\":0,\"rows\":[\n"
            "{\"name\":\"U.\\\"Odd\\\\Name\\\"\\u0009\",\"presence\":\"new\",\"baseSamples\":0,\"newSamples\":5,"
            "\"baseShare\":0,\"newShare\":25,\"changePoints\":25,\"pValue\":0.00125,\"significant\":true}\n]}\n");
}

}  // namespace
