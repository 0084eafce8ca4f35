// The profile command's arguments and its refusals; whole runs are tested under Windows.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "cli/CliApp.h"
#include "foundation/Streams.h"

namespace {

struct TOutcome {
  int code;
  std::string err;
};

// Adds the program name and the command, so a case lists only what follows "profile". Standard
// output is collected and dropped, because its capture must be ended before the next run can start
// one.
TOutcome RunProfile(std::vector<std::string> args) {
  args.insert(args.begin(), {"tarvix-cli", "profile"});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int code = RunCli(args);
  testing::internal::GetCapturedStdout();
  return {code, testing::internal::GetCapturedStderr()};
}

TEST(ProfileCommand, RefusesWhatCannotRun) {
  TTempDir dir;
  std::string exe = dir.File("App.exe");
  // Two bytes are enough for the file to exist, so the cases that name it are not refused as a
  // missing application.
  WriteFileBytes(exe, std::vector<uint8_t>{'M', 'Z'});
  // An empty argument list stands for a missing program. Bad option values give kExitUsage, while
  // a program, process or folder that is not there gives kExitFailure.
  const struct {
    std::vector<std::string> args;
    int code;
    std::string message;
  } cases[] = {
      {{dir.File("Missing.exe")}, kExitFailure,
       "Couldn't find the application to profile \"" + dir.File("Missing.exe") + "\"... executable deleted?"},
      {{}, kExitUsage, "PROGRAM is required"},
      {{"--start", "later", exe}, kExitUsage, "immediate, startup, after:SECONDS, command"},
      {{"--start", "after:x", exe}, kExitUsage, "after: takes a number of seconds"},
      {{"--frequency", "2000", exe}, kExitUsage, "--frequency"},
      {{"--process-cpu", "101", exe}, kExitUsage, "--process-cpu"},
      {{"--attach", "42", exe}, kExitUsage, "a running process or a program to start, not both"},
      {{"--attach", "NoSuchProgram.exe"}, kExitFailure, "No running process is named \"NoSuchProgram.exe\""},
      // Refused before the program runs, not after a whole run.
      {{"-o", dir.File("NoFolder/run.txr"), exe}, kExitFailure, "Unable to save to file"},
  };
  for (const auto& c : cases) {
    TOutcome outcome = RunProfile(c.args);
    EXPECT_EQ(outcome.code, c.code) << outcome.err;
    // Only a part of the error text is compared, and the whole text is printed when that part is
    // missing.
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
  }
}

}  // namespace
