// Tarvix.exe -silent: a project profiled with no window, its results saved beside the
// application, the exit code saying whether they were.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "ProcessRunner.h"
#include "TestSupport.h"
#include "foundation/CommandLineArguments.h"
#include "foundation/FileSystem.h"
#include "foundation/Win32Text.h"
#include "project/ProjectFile.h"
#include "results/RunResults.h"
#include "resultspage/ResultsTree.h"

namespace {

constexpr DWORD kRunTimeoutMs = 180000;

std::string Dir() { return FromWide(TestProgramDir()); }

// The results files an unattended run of the program left beside it.
std::vector<std::string> ResultsFilesOf(const std::string& program) {
  std::vector<std::string> files;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(ToWide(program + "_*.txr").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return files;
  do files.push_back(Dir() + FromWide(found.cFileName));
  while (FindNextFileW(search, &found));
  FindClose(search);
  return files;
}

void RemoveResultsOf(const std::string& program) {
  for (const std::string& file : ResultsFilesOf(program)) RemoveFile(file);
}

std::string WriteProject(const std::string& name, const std::string& application, const std::string& parameters) {
  TProjectSettings settings;
  settings.FEProcess = application;
  settings.EDCmdLineParameters = parameters;
  std::string file = Dir() + name;
  SaveProjectFile(file, settings);
  return file;
}

TProcessResult RunSilent(const std::wstring& arguments) {
  return RunProcess(L"\"" + TestProgramDir() + L"Tarvix.exe\" -silent " + arguments, kRunTimeoutMs);
}

// The demo profiled unattended: exit 0, one results file named after it, the hot spot on top.
TEST(Unattended, ProfilesTheProjectAndSavesItsResults) {
  std::string demo = Dir() + "Demo.exe";
  RemoveResultsOf(demo);
  std::string project = WriteProject("DemoUnattended.txp", demo, "5");
  // "1" replaces the project's 5 seconds.
  TProcessResult run = RunSilent(L"\"" + ToWide(project) + L"\" 1");
  ASSERT_TRUE(run.Finished) << run.Output;
  EXPECT_EQ(run.ExitCode, 0u) << run.Output;
  std::vector<std::string> saved = ResultsFilesOf(demo);
  ASSERT_EQ(saved.size(), 1u) << run.Output;
  TRunResults results;
  results.LoadFromFile(saved[0]);
  TResultsTree tree(results);
  tree.SetDepth(TResultsDepth::Units);
  tree.SetFilter("All");
  ASSERT_GT(tree.TopCount(), 0);
  EXPECT_EQ(tree.Top(0)->Caption(), "CrunchNumbers");
  RemoveResultsOf(demo);
  RemoveFile(project);
}

// A project that cannot be loaded: the unattended error text, exit 1, no results.
TEST(Unattended, RefusedProjectsWriteNothing) {
  std::string demo = Dir() + "Demo.exe";
  RemoveResultsOf(demo);
  std::string damaged = Dir() + "Damaged.txp";
  // A null byte, which no project file holds.
  const char kDamaged[] = "[TMainForm]\r\nFEProcess_FileName=x\0y\r\n";
  std::ofstream(damaged, std::ios::binary) << std::string(kDamaged, sizeof kDamaged - 1);
  for (const std::string& project : {Dir() + "Missing.txp", damaged}) {
    SCOPED_TRACE(project);
    TProcessResult run = RunSilent(L"\"" + ToWide(project) + L"\"");
    ASSERT_TRUE(run.Finished) << run.Output;
    EXPECT_NE(run.ExitCode, 0u);
    EXPECT_NE(run.Output.find("ERRMSG: "), std::string::npos) << run.Output;
    // The real reason alone: no second message about a missing application.
    EXPECT_EQ(run.Output.find("You forgot"), std::string::npos) << run.Output;
  }
  EXPECT_NE(RunSilent(L"\"" + ToWide(Dir() + "Missing.txp") + L"\"").Output.find("does not exist"), std::string::npos);
  EXPECT_TRUE(ResultsFilesOf(demo).empty());
  RemoveFile(damaged);
}

// Without a file an unattended run refuses at once, saying what it needs; it opens no window
// to wait in.
TEST(Unattended, WithoutAFileItRefusesAtOnce) {
  for (const std::wstring& options : {std::wstring(L""), std::wstring(L"-other")}) {
    TProcessResult run = RunProcess(L"\"" + TestProgramDir() + L"Tarvix.exe\" -silent " + options, 60000);
    ASSERT_TRUE(run.Finished) << run.Output;
    EXPECT_EQ(run.ExitCode, 1u) << run.Output;
    EXPECT_NE(run.Output.find("ERRMSG: An unattended run needs a project (.txp) or a program (.exe)"), std::string::npos)
        << run.Output;
  }
}

// The arguments after the project reach the application as given: case, blanks, quotes,
// backslashes and empty arguments kept, as its C run-time reads them back.
TEST(Unattended, ArgumentsPassOnExactly) {
  std::string echo = Dir() + "ArgsEcho.exe";
  std::string written = Dir() + "ArgsEcho.txt";
  RemoveFile(written);
  std::string project = WriteProject("ArgsEcho.txp", echo, "");
  const std::vector<std::string> arguments = {"Mixed Case", "\\\\Share\\Data.BIN", "-Pass=XyZ", "C:\\out dir\\",
                                              "next", "say \"hi\"", ""};
  TProcessResult run = RunSilent(ToWide(JoinArguments({project})) + L" " + ToWide(JoinArguments(arguments)));
  ASSERT_TRUE(run.Finished) << run.Output;
  std::string received = FileText(written);
  std::string expected;
  for (const std::string& argument : arguments) expected += "[" + argument + "]\n";
  ASSERT_NE(received.find('\n'), std::string::npos) << received;
  EXPECT_EQ(received.substr(received.find('\n') + 1), expected) << received;
  RemoveResultsOf(echo);
  RemoveFile(written);
  RemoveFile(project);
}

}  // namespace
