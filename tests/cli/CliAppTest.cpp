/*
 * Calls RunCli in the test's own process with argument lists whose first entry is the program's
 * name, and checks the exit code and the about text. Output is captured around each call, since it
 * goes to the process's own streams.
 */
#include <gtest/gtest.h>

#include "cli/CliApp.h"

namespace {

TEST(CliApp, ExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  // A missing command, an unknown one and an unknown option after a valid command all count as
  // usage errors, while asking for help is a success.
  for (const Case& c : {Case{{"tarvix-cli", "about"}, kExitSuccess}, Case{{"tarvix-cli", "--help"}, kExitSuccess},
                        Case{{"tarvix-cli"}, kExitUsage}, Case{{"tarvix-cli", "no-such-command"}, kExitUsage},
                        Case{{"tarvix-cli", "about", "--bogus"}, kExitUsage}}) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int code = RunCli(c.args);
    // The text is dropped here; fetching it ends the capture, which must happen before the next
    // case starts another.
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.code) << c.args.back();
  }
}

TEST(CliApp, AboutDescribesTheTool) {
  testing::internal::CaptureStdout();
  RunCli({"tarvix-cli", "about"});
  std::string out = testing::internal::GetCapturedStdout();
  // The programs of this build's own width: the 64-bit build said "32-bit" too.
  EXPECT_NE(out.find(std::string("statistical profiler for ") + (sizeof(void*) == 8 ? "64-bit" : "32-bit") +
                     " Windows programs"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("GNU General Public License"), std::string::npos);
}

}  // namespace
