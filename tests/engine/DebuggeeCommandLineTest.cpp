// The debuggee's command line: its path quoted, then the parameters exactly as given.
#include <gtest/gtest.h>

#include "engine/DebugProcess.h"

TEST(DebuggeeCommandLine, ParametersFollowTheQuotedPathUnchanged) {
  const struct {
    const char* parameters;
    const char* expected;
  } cases[] = {
      {"", "\"C:\\My Apps\\Demo.exe\" "},
      {"-n 5 \"two words\"", "\"C:\\My Apps\\Demo.exe\" -n 5 \"two words\""},
      {"  leading", "\"C:\\My Apps\\Demo.exe\"   leading"},
  };
  for (const auto& c : cases) EXPECT_EQ(DebuggeeCommandLine("C:\\My Apps\\Demo.exe", c.parameters), c.expected);
}
