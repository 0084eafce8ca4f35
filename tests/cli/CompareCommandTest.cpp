// compare over small results files written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "cli/CliApp.h"
#include "results/RunResults.h"

namespace {

// What one call of the tool left behind; the checks print the streams when they fail.
struct TRun {
  int code;
  std::string out;
  std::string err;
};

// Runs compare within this process. args is taken by value so that the program and command names
// can be put in front of the caller's arguments. GoogleTest allows one capture per stream at a
// time, so both are fetched before returning.
TRun RunTool(std::vector<std::string> args) {
  args.insert(args.begin(), {"tarvix-cli", "compare"});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int code = RunCli(args);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  return {code, out, err};
}

// Writes a run of the program: each "Unit.Procedure" with its samples, in Demo.pas.
std::string WriteRun(const TTempDir& dir, const std::string& name, const std::string& program,
                     const std::vector<std::pair<std::string, int32_t>>& counts) {
  TRunResults run;
  for (const auto& [where, samples] : counts) {
    auto* info = run.ProfilingInfo.Emplace<TProfilingInfo>();
    info->HitCount = samples;
    // Splits at the first dot: "HotSpot.Crunch" has it at 7, giving unit "HotSpot" and procedure
    // "Crunch". A name without a dot would become both, as npos + 1 wraps to 0.
    const size_t dot = where.find('.');
    info->LocationInfo = {program, where.substr(0, dot), where.substr(dot + 1), "Demo.pas", 10};
    run.TotalProfilingSamples += samples;
  }
  run.SaveToFile(dir.File(name));
  return dir.File(name);
}

// The first row of the table: the line after the column titles.
std::string FirstRow(const std::string& out) {
  // Without a table, as after a refusal or with --json, the result is empty, so a check against an
  // expected row fails and prints the output.
  const size_t titles = out.find("Base\tNew\t");
  if (titles == std::string::npos) return "";
  const size_t start = out.find('\n', titles) + 1;
  return out.substr(start, out.find('\n', start) - start);
}

// GoogleTest builds a new fixture for each test, so SetUp writes the three files again every time
// and a test may add runs of its own beside them.
class CompareCommand : public testing::Test {
 protected:
  void SetUp() override {
    // Each of the three runs adds up to 1000 samples, so 10 samples are one point of share and 600
    // reads as 60.00 in the table.
    base_ = WriteRun(dir_, "base.txr", "Demo.exe",
                     {{"HotSpot.Crunch", 600}, {"Worker.Block", 150}, {"Report.Sum", 100}, {"Io.Read", 50},
                      {"Io.Write", 50}, {"Ui.Paint", 50}});
    // Crunch gains the 150 samples that the others lose together: 750 of 1000 is 75.00, a growth
    // of 15.00 points.
    slower_ = WriteRun(dir_, "slower.txr", "Demo.exe",
                       {{"HotSpot.Crunch", 750}, {"Worker.Block", 100}, {"Report.Sum", 50}, {"Io.Read", 50},
                        {"Io.Write", 25}, {"Ui.Paint", 25}});
    // What CrunchNumbers gave up spreads over the others, none of them growing significantly.
    faster_ = WriteRun(dir_, "faster.txr", "demo.EXE",
                       {{"HotSpot.Crunch", 450}, {"Worker.Block", 190}, {"Report.Sum", 140}, {"Io.Read", 80},
                        {"Io.Write", 70}, {"Ui.Paint", 70}});
  }
  TTempDir dir_;
  std::string base_, slower_, faster_;
};

// --fail-above turns a significant growth above the threshold, and only that, into exit 3.
TEST_F(CompareCommand, ExitCodesSayWhetherAShareGrew) {
  // The same growth of 15.00 points fails above 5 but passes at 15, so the threshold itself is
  // still allowed. Without --fail-above the row says "yes" and the exit code is still success.
  const struct {
    std::vector<std::string> args;
    int code;
    std::string firstRow;
  } cases[] = {
      // The runs' counts as plain binomial draws, then with the run-to-run dispersion of the
      // default, within which 15 points on 1000 samples are not significant.
      {{base_, base_, "--fail-above", "0"}, kExitSuccess, "600\t600\t60.00\t60.00\t+0.00\tno\tHotSpot.Crunch"},
      {{base_, slower_, "--fail-above", "5"}, kExitRegression, "600\t750\t60.00\t75.00\t+15.00\tyes\tHotSpot.Crunch"},
      {{base_, slower_, "--fail-above", "15"}, kExitSuccess, "600\t750\t60.00\t75.00\t+15.00\tyes\tHotSpot.Crunch"},
      {{base_, slower_}, kExitSuccess, "600\t750\t60.00\t75.00\t+15.00\tyes\tHotSpot.Crunch"},
      {{base_, slower_, "--fail-above", "5", "--dispersion", "0.008"}, kExitSuccess,
       "600\t750\t60.00\t75.00\t+15.00\tno\tHotSpot.Crunch"},
      // Shares that shrank are no regression, however significant; the names' case may differ.
      {{base_, faster_, "--fail-above", "0"}, kExitSuccess, "600\t450\t60.00\t45.00\t-15.00\tyes\tHotSpot.Crunch"},
      // At a confidence this high nothing on 1000 samples is significant.
      {{base_, slower_, "--fail-above", "5", "--confidence", "99.9999999999"}, kExitSuccess,
       "600\t750\t60.00\t75.00\t+15.00\tno\tHotSpot.Crunch"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // Cases that name no dispersion get 0, which leaves only the binomial spread: 15 points
    // between two runs of 1000 are then about seven standard errors. The case with 0.008 keeps its
    // own value.
    if (std::find(args.begin(), args.end(), "--dispersion") == args.end()) args.insert(args.end(), {"--dispersion", "0"});
    TRun run = RunTool(args);
    EXPECT_EQ(run.code, c.code) << run.err << run.out;
    EXPECT_EQ(FirstRow(run.out), c.firstRow) << run.out;
  }
}

// A unit found in only one run is still listed, with 0 samples on the other side and "(new)" or
// "(gone)" after its name. Cache has 400 of 1000 samples, hence +40.00; Worker loses its 150,
// hence -15.00. The rows are searched for anywhere in the output, so their order is not fixed
// here.
TEST_F(CompareCommand, UnitsAndNewRows) {
  const std::string other = WriteRun(dir_, "other.txr", "Demo.exe", {{"HotSpot.Crunch", 600}, {"Cache.Fill", 400}});
  TRun run = RunTool({base_, other, "--depth", "units", "--dispersion", "0"});
  EXPECT_EQ(run.code, kExitSuccess) << run.err;
  EXPECT_NE(run.out.find("\tSignificant\tUnit\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("0\t400\t0.00\t40.00\t+40.00\tyes\tCache (new)\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("150\t0\t15.00\t0.00\t-15.00\tyes\tWorker (gone)\n"), std::string::npos) << run.out;
}

TEST_F(CompareCommand, JsonForScripts) {
  TRun run = RunTool({base_, slower_, "--json", "--fail-above", "5", "--dispersion", "0"});
  EXPECT_EQ(run.code, kExitRegression) << run.err;
  // rfind from position 0 can match only at the very start, so anything printed ahead of the JSON
  // object fails the check.
  EXPECT_EQ(run.out.rfind("{\"baseSamples\":1000,\"newSamples\":1000,\"confidence\":99,", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("{\"name\":\"HotSpot.Crunch\",\"presence\":\"both\",\"baseSamples\":600,\"newSamples\":750,"),
            std::string::npos)
      << run.out;
  // The JSON replaces the table and does not come on top of it; the exit code still reports the
  // regression.
  EXPECT_EQ(run.out.find("Base\tNew"), std::string::npos) << run.out;
}

TEST_F(CompareCommand, RefusesWhatCannotBeCompared) {
  // The program's name differs in more than its case here; "demo.EXE" against "Demo.exe" is
  // accepted in the exit code test.
  const std::string other = WriteRun(dir_, "other.txr", "Other.exe", {{"HotSpot.Crunch", 600}});
  // Two codes are told apart: kExitFailure where both files are there but the runs do not suit the
  // comparison, kExitUsage where an argument is wrong or absent, a file that does not exist
  // included.
  const struct {
    std::vector<std::string> args;
    int code;
    std::string message;
  } cases[] = {
      {{base_, other}, kExitFailure, "Cannot compare runs of different programs: \"" + base_ + "\" is of Demo.exe, \"" +
                                         other + "\" of Other.exe"},
      {{base_, slower_, "--inclusive"}, kExitFailure, "Inclusive shares need the whole call stacks in both runs"},
      {{base_, slower_, "--confidence", "100"}, kExitUsage, "--confidence"},
      {{base_, slower_, "--depth", "modules"}, kExitUsage, "--depth"},
      {{base_}, kExitUsage, "NEW is required"},
      {{base_, dir_.File("missing.txr")}, kExitUsage, "missing.txr"},
  };
  for (const auto& c : cases) {
    TRun run = RunTool(c.args);
    EXPECT_EQ(run.code, c.code) << run.err;
    // Looks for the message as a part of the error stream, so the wording around an option's or
    // file's name may change freely.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

}  // namespace
