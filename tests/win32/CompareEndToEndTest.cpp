// Runs of the demo profiled and compared with tarvix-cli.exe: two runs of the same work show
// no regression; one with CrunchNumbers' work tripled on purpose is caught and named first.
// Tripled, not doubled: doubling adds 15 points, which a busy machine's own variation between
// runs has cut to 10 here, under what the comparison calls significant (bench/compare measures
// doubling on an idle machine); tripling adds 22.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "ProcessRunner.h"
#include "TestSupport.h"
#include "foundation/FileSystem.h"
#include "foundation/Win32Text.h"

namespace {

constexpr DWORD kRunTimeoutMs = 180000;

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

TProcessResult RunCli(const std::wstring& arguments) {
  return RunProcess(Quoted(TestProgramDir() + L"tarvix-cli.exe") + L" " + arguments, kRunTimeoutMs);
}

// Profiles "Demo.exe 3 [factor]" into the file. Sampling skips the first second and
// stops after two: Wine's start-up and exit take a share of a short run that swings with the
// machine's load, and are not the demo's work.
void ProfileDemo(const std::wstring& results, const std::wstring& factor) {
  TProcessResult run = RunCli(L"profile --start after:1 --collect 2 -o " + Quoted(results) + L" " +
                              Quoted(TestProgramDir() + L"Demo.exe") + L" 3 " + factor);
  ASSERT_TRUE(run.Finished) << run.Output;
  ASSERT_EQ(run.ExitCode, 0u) << run.Output;
}

// The first row of compare's table: the line after the column titles.
std::string FirstRow(const std::string& out) {
  const size_t titles = out.find("Base\tNew\t");
  if (titles == std::string::npos) return "";
  const size_t start = out.find('\n', titles) + 1;
  return out.substr(start, out.find_first_of("\r\n", start) - start);
}

TEST(CompareEndToEnd, ARegressionMadeOnPurposeIsCaughtAndEqualRunsPass) {
  if (GetEnvironmentVariableA("TARVIX_IN_VM", nullptr, 0) > 0)
    GTEST_SKIP() << "under software emulation a run gives a few hundred samples, too few to tell a change of 15 "
                    "points from the runs' own variation; the 64-bit build runs this test";
  const std::wstring dir = TestProgramDir();
  const std::wstring base = dir + L"CompareBase.txr", same = dir + L"CompareSame.txr", slower = dir + L"CompareSlower.txr";
  ProfileDemo(base, L"");
  ProfileDemo(same, L"1");
  ProfileDemo(slower, L"3");

  TProcessResult equal = RunCli(L"compare --fail-above 5 " + Quoted(base) + L" " + Quoted(same));
  ASSERT_TRUE(equal.Finished) << equal.Output;
  EXPECT_EQ(equal.ExitCode, 0u) << equal.Output;

  TProcessResult regressed = RunCli(L"compare --fail-above 5 " + Quoted(base) + L" " + Quoted(slower));
  ASSERT_TRUE(regressed.Finished) << regressed.Output;
  EXPECT_EQ(regressed.ExitCode, 3u) << regressed.Output;
  const std::string first = FirstRow(regressed.Output);
  EXPECT_NE(first.find("\tyes\tHotSpot.CrunchNumbers"), std::string::npos) << regressed.Output;

  for (const std::wstring& file : {base, same, slower}) RemoveFile(FromWide(file));
}

}  // namespace
