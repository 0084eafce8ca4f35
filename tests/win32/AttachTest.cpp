// tarvix-cli attached to a program already running: profiled for a while, then let go to run
// on to its own end; and the refusals of what cannot be attached to.
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>
#include <string>

#include "ProcessRunner.h"
#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"
#include "foundation/Win32Text.h"
#include "results/RunResults.h"
#include "resultspage/ResultsTree.h"

namespace {

constexpr DWORD kCliTimeoutMs = 120000;

std::wstring Cli() { return L"\"" + TestProgramDir() + L"tarvix-cli.exe\" "; }

// The demo is of the build's own width.
const char* kDemoWidth = sizeof(void*) == 8 ? "64-bit" : "32-bit";

// Set by the runner of the emulated test machine (scripts/wine-run).
bool RunsEmulated() { return GetEnvironmentVariableA("TARVIX_IN_VM", nullptr, 0) > 0; }

// Whether one line of the output reads so, blanks around it aside.
bool HasLine(const std::string& output, const std::string& wanted) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (Trim(line) == wanted) return true;
  return false;
}

TEST(Attach, TheRunningDemoIsProfiledAndRunsOnToItsEnd) {
  if (RunsEmulated()) GTEST_SKIP() << "under software emulation a sample costs milliseconds: 3 s cannot give 2,400";
  const std::string results = FromWide(TestProgramDir()) + "Attached.txr";
  RemoveFile(results);
  // Under a name of its own: other tests run the demo meanwhile.
  TRunningProcess demo(L"\"" + TestProgramDir() + L"AttachDemo.exe\" 12");
  ASSERT_TRUE(demo.Started());
  Sleep(3000);

  TProcessResult list = RunProcess(Cli() + L"processes", kCliTimeoutMs);
  ASSERT_TRUE(list.Finished);
  EXPECT_EQ(list.ExitCode, 0u) << list.Output;
  EXPECT_TRUE(HasLine(list.Output, std::to_string(demo.Id()) + "  " + kDemoWidth + "  AttachDemo.exe")) << list.Output;

  TProcessResult run =
      RunProcess(Cli() + L"profile --attach AttachDemo.exe --collect 3 --top 5 -o \"" + ToWide(results) + L"\"", kCliTimeoutMs);
  ASSERT_TRUE(run.Finished) << run.Output;
  EXPECT_EQ(run.ExitCode, 0u) << run.Output;
  EXPECT_NE(run.Output.find("the program runs on"), std::string::npos) << run.Output;

  // Let go, the demo finishes its 12 seconds of work as if never watched.
  TProcessResult end = demo.Finish(60000);
  EXPECT_TRUE(end.Finished) << end.Output;
  EXPECT_EQ(end.ExitCode, 0u) << end.Output;
  EXPECT_NE(end.Output.find("Demo: "), std::string::npos) << end.Output;
  EXPECT_NE(end.Output.find(" rounds in "), std::string::npos) << end.Output;

  TRunResults saved;
  saved.LoadFromFile(results);
  // 3 s at 1000 a second, with room for a busy machine.
  EXPECT_GE(saved.TotalProfilingSamples, 2400);
  TResultsTree tree(saved);
  tree.SetDepth(TResultsDepth::Units);
  tree.SetFilter("All");
  ASSERT_GT(tree.TopCount(), 0);
  EXPECT_EQ(tree.Top(0)->Caption(), "CrunchNumbers");
  RemoveFile(results);
}

// What cannot be attached to is refused with the reason, and nothing is left attached.
TEST(Attach, AnIdNoProcessHasIsRefused) {
  // Process ids are multiples of 4: this one never is.
  TProcessResult run = RunProcess(Cli() + L"profile --attach 4294967295", kCliTimeoutMs);
  ASSERT_TRUE(run.Finished) << run.Output;
  EXPECT_EQ(run.ExitCode, 1u) << run.Output;
  EXPECT_NE(run.Output.find("Could not attach to process 4294967295: No process has the id 4294967295."),
            std::string::npos)
      << run.Output;
}

}  // namespace
