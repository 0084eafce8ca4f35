// The project page's values: what a run takes from them, the radio groups' enabling, and the
// stored forms of the values.
#include <gtest/gtest.h>

#include "project/ProjectSettings.h"

namespace {

TEST(ProjectSettings, ADefaultPageRunsAtFullRateFromCreationUntilTheEnd) {
  // The page's numbers do not all reach the run. It holds a length of 10 and thresholds of 25 and
  // 50, but sampling until the end and the unticked boxes turn each of these into 0, which stands
  // for no limit.
  TRunSettings run = RunSettingsOf(TProjectSettings{});
  EXPECT_EQ(run.Frequency, 1000);
  EXPECT_EQ(run.StartDelay, TRunSettings::kStartAtProcessCreation);
  EXPECT_FALSE(run.StartPaused);
  EXPECT_EQ(run.CollectLength, 0);
  EXPECT_FALSE(run.MonteCarlo);
  EXPECT_EQ(run.ProcessCPUThreshold, 0);
  EXPECT_EQ(run.SystemCPUThreshold, 0);
  EXPECT_EQ(run.MonitorRefresh, 2);
  EXPECT_EQ(run.ProfilerAffinity, 0u);  // unticked rows leave the affinity alone
}

TEST(ProjectSettings, RunSettingsFollowTheRadioGroups) {
  struct TCase {
    TSampleStart Start;
    TSampleStop Stop;
    int32_t StartDelay;
    bool StartPaused;
    int32_t CollectLength;
    bool AutoTerminate;
  };
  // The page holds a delay of 7 s, a length of 30 s and automatic termination.
  const TCase cases[] = {
      {TSampleStart::Immediate, TSampleStop::TillEnd, -1, false, 0, false},
      {TSampleStart::AtApplicationStartup, TSampleStop::Limited, 0, false, 30, true},
      {TSampleStart::Delayed, TSampleStop::TillEnd, 7, false, 0, false},
      {TSampleStart::OnCommand, TSampleStop::Limited, 0, true, 30, true},
      // A group with nothing selected runs as its default button.
      {TSampleStart::None, TSampleStop::None, -1, false, 0, false},
  };
  for (const TCase& c : cases) {
    // All rows share the same numbers and ticks, so the differences between the runs come from the
    // two groups alone.
    TProjectSettings page;
    page.Start = c.Start;
    page.Stop = c.Stop;
    page.SESamplingDelay = 7;
    page.SECollectLength = 30;
    page.CBAutoTerminate = true;
    TRunSettings run = RunSettingsOf(page);
    // The trace puts both choices into one number, start as the tens and stop as the units: start
    // 2 with stop 1 reads 21. It is attached to each failure in this round.
    SCOPED_TRACE(static_cast<int>(c.Start) * 10 + static_cast<int>(c.Stop));
    EXPECT_EQ(run.StartDelay, c.StartDelay);
    EXPECT_EQ(run.StartPaused, c.StartPaused);
    EXPECT_EQ(run.CollectLength, c.CollectLength);
    EXPECT_EQ(run.AutoTerminate, c.AutoTerminate);
    // The delay and length fields are enabled under the same choices that let their values into a
    // run, so a field the user can edit is one that counts.
    EXPECT_EQ(SamplingDelayEnabled(c.Start), c.Start == TSampleStart::Delayed);
    EXPECT_EQ(CollectLengthEnabled(c.Stop), c.Stop == TSampleStop::Limited);
  }
}

TEST(ProjectSettings, AThresholdCountsOnlyWhenTickedAndMeasurable) {
  struct TCase {
    bool Ticked;
    bool Available;
    int32_t Threshold;
  };
  // Of the four combinations only ticked and available passes the 35 on. Ticked but not measurable
  // gives 0, the same as not ticked, so a run does not wait on a value it cannot get.
  const TCase cases[] = {{true, true, 35}, {true, false, 0}, {false, true, 0}, {false, false, 0}};
  for (const TCase& c : cases) {
    TProjectSettings page;
    page.CBProcessCPUUsage = page.CBSystemCPUUsage = c.Ticked;
    page.SEProcessCPUUsage = page.SESytemCPUUsage = 35;
    // The two flags stand for the process and the system usage, in this order. Only one can be
    // true in each call, so swapped flags or swapped thresholds would fail the checks that expect
    // 0.
    TRunSettings processOnly = RunSettingsOf(page, {c.Available, false});
    TRunSettings systemOnly = RunSettingsOf(page, {false, c.Available});
    EXPECT_EQ(processOnly.ProcessCPUThreshold, c.Threshold) << c.Ticked << c.Available;
    EXPECT_EQ(processOnly.SystemCPUThreshold, 0);
    EXPECT_EQ(systemOnly.SystemCPUThreshold, c.Threshold) << c.Ticked << c.Available;
    EXPECT_EQ(systemOnly.ProcessCPUThreshold, 0);
  }
}

TEST(ProjectSettings, RunSettingsTakeThePagesOtherValues) {
  TProjectSettings page;
  page.FEProcess = "C:\\App\\app.exe";
  page.EDCmdLineParameters = "-x";
  page.SESamplingFrequency = 250;
  page.CBThreading = kMonteCarloGathering;
  page.CBIgnoreSystemCallers = true;
  page.CBIgnoreApplicationIdle = true;
  page.TarvixAffinity = 0x3;
  page.ApplicationAffinity = 0xC;
  page.CBMonitorEnabled = true;
  page.SEMonitorRefresh = 5;
  // One index holds the gathering mode, so all threads and Monte-Carlo exclude each other. The
  // mode is switched here and then back before the run is built, to test both sides of that.
  page.CBThreading = kAllThreadsGathering;
  EXPECT_TRUE(RunSettingsOf(page).AllThreads);
  EXPECT_FALSE(RunSettingsOf(page).MonteCarlo);
  page.CBThreading = kMonteCarloGathering;
  TRunSettings run = RunSettingsOf(page);
  EXPECT_FALSE(run.AllThreads);
  EXPECT_EQ(run.FileName, "C:\\App\\app.exe");
  EXPECT_EQ(run.Parameters, "-x");
  EXPECT_EQ(run.Frequency, 250);
  EXPECT_TRUE(run.MonteCarlo);
  EXPECT_TRUE(run.IgnoreSystemCallers);
  EXPECT_TRUE(run.IgnoreApplicationIdle);
  EXPECT_EQ(run.ProfilerAffinity, 0x3u);
  EXPECT_EQ(run.ApplicationAffinity, 0xCu);
  EXPECT_TRUE(run.MonitorEnabled);
  EXPECT_EQ(run.MonitorRefresh, 5);
  page.CBThreading = -1;  // no gathering mode selected
  EXPECT_FALSE(RunSettingsOf(page).MonteCarlo);
  // This run was built before the mode was cleared, while stacks were still being recorded, and
  // later changes to the page do not reach it. Turning the recording off needs a new run, whose
  // depth is then 0.
  EXPECT_EQ(run.StackDepth, TRunSettings::kDefaultStackDepth);
  page.CBRecordStacks = false;
  EXPECT_EQ(RunSettingsOf(page).StackDepth, 0);
}

TEST(ProjectSettings, AStoredMaskOfZeroTicksTheWholeRow) {
  // The test for zero is made on the whole stored mask, before it is cut to 16 columns. So 0x10003
  // keeps 0x3, but 0x10000 gives an empty row and not a full one, because the stored value was not
  // zero.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 0xFFFF}, {0x5, 0x5}, {0xFFFF, 0xFFFF}, {0x10003, 0x3}, {0x10000, 0}};
  for (auto [mask, row] : cases) EXPECT_EQ(AffinityRowOfMask(mask), row) << mask;
}

TEST(ProjectSettings, SpinValuesAreRoundedAndBroughtIntoTheirRange) {
  struct TCase {
    const char* Text;
    // This is a reference, so a row must name limits that outlive the table, as the constants do.
    const TSpinLimits& Limits;
    std::optional<int32_t> Expected;
  };
  // A number is rounded to a whole one and brought to the nearer end of its range: 5 becomes 10
  // and 1001 becomes 1000 for the frequency. Text that is not a finite number from beginning to
  // end gives no value at all, so 1e400 is not clamped to the maximum, and "10 s" is not read as
  // 10.
  const TCase cases[] = {
      {"500", kSamplingFrequencyLimits, 500},
      {"5", kSamplingFrequencyLimits, 10},
      {"1001", kSamplingFrequencyLimits, 1000},
      {"-3", kSamplingDelayLimits, 0},
      {"0", kCollectLengthLimits, 1},
      {"100000", kCollectLengthLimits, 99999},
      {"101", kCPUUsageLimits, 100},
      {"79", kMonitorPortLimits, 80},
      {"65536", kMonitorPortLimits, 65535},
      {"11", kMonitorRefreshLimits, 10},
      {"2.5", kMonitorRefreshLimits, 2},  // half to even, as the spin edits round
      {"3.5", kMonitorRefreshLimits, 4},
      {"1E3", kSamplingFrequencyLimits, 1000},
      {"+20", kCPUUsageLimits, 20},
      {"1e400", kSamplingDelayLimits, {}},
      {"fast", kSamplingFrequencyLimits, {}},
      {"", kSamplingFrequencyLimits, {}},
      {"10 s", kCollectLengthLimits, {}},
      {"nan", kCPUUsageLimits, {}},
      {"1,5", kCPUUsageLimits, {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(ParseSpinValue(c.Text, c.Limits), c.Expected) << c.Text;
}

TEST(ProjectSettings, StoredForms) {
  EXPECT_EQ(BooleanText(true), "True");
  EXPECT_EQ(BooleanText(false), "False");
  // Only the two words count, in any case. Digits and other words give no value, which lets the
  // project file report them as damage.
  const std::pair<const char*, std::optional<bool>> booleans[] = {
      {"True", true}, {"false", false}, {"TRUE", true}, {"1", {}}, {"yes", {}}, {"", {}}};
  for (auto [text, value] : booleans) EXPECT_EQ(ParseBoolean(text), value) << text;
  // The result is 64 bits wide, so the largest 32-bit mask, 4294967295, is read without turning
  // negative. Fractions, hexadecimal forms and a sign alone are refused.
  const std::pair<const char*, std::optional<int64_t>> integers[] = {
      {"7", 7}, {"-1", -1}, {"+3", 3}, {"4294967295", 4294967295}, {"7.0", {}}, {"0x1", {}}, {"", {}}, {"-", {}}};
  for (auto [text, value] : integers) EXPECT_EQ(ParseInteger(text), value) << text;
  // Blanks and control characters are removed at both ends, so a line break at the end of a text
  // cannot split its line in the file.
  EXPECT_EQ(StoredText("\t C:\\A;C:\\B \x01\r\n"), "C:\\A;C:\\B");
}

TEST(ProjectSettings, CompilerCaptionsSelectWithoutRegardToCase) {
  EXPECT_EQ(CompilerChoiceOfCaption("use delphi 2006 SEARCH/browse paths"), 19);
  EXPECT_EQ(CompilerChoiceOfCaption("Use custom paths only"), kCustomPathsOnly);
  // The caption must match in full apart from case. The blank at the end is not trimmed, so
  // nothing is selected.
  EXPECT_EQ(CompilerChoiceOfCaption("Use Delphi 2006 search/browse paths "), -1);
  EXPECT_EQ(CompilerChoiceOfCaption(""), -1);
  TProjectSettings page;
  EXPECT_EQ(page.CompilerText(), "Use Delphi 13 search/browse paths");
  // These are the indexes just outside the list, one below the first entry and one past the last.
  // Both give an empty caption instead of reading beyond the list.
  for (int none : {-1, kCompilerChoiceCount}) {
    page.CBUsePaths = none;
    EXPECT_EQ(page.CompilerText(), "");
  }
}

}  // namespace
