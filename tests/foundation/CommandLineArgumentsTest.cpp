#include <gtest/gtest.h>

#include "foundation/CommandLineArguments.h"

namespace {

// Each argument as a program's start-up code must read it back (CommandLineToArgvW's rules).
TEST(CommandLineArguments, QuotesOnlyWhatNeedsIt) {
  struct TCase {
    const char* Argument;
    const char* Quoted;
  } cases[] = {
      {"plain", "plain"},
      {"C:\\dir\\file.txt", "C:\\dir\\file.txt"},   // backslashes without quotes stay as they are
      {"", "\"\""},                                  // an empty argument is kept
      {"out dir", "\"out dir\""},
      {"C:\\out dir\\", "\"C:\\out dir\\\\\""},      // the backslash before the closing quote doubled
      {"say \"hi\"", "\"say \\\"hi\\\"\""},          // quotes escaped
      {"a\\\"b", "\"a\\\\\\\"b\""},                  // a backslash before a quote: 2n+1 of them
      {"tab\there", "\"tab\there\""},
      {"\\\\server\\share\\", "\\\\server\\share\\"}, // no blank: bare, trailing backslash too
  };
  for (const TCase& c : cases) EXPECT_EQ(QuoteArgument(c.Argument), c.Quoted) << c.Argument;
}

TEST(CommandLineArguments, JoinsWithOneSpace) {
  EXPECT_EQ(JoinArguments({}), "");
  EXPECT_EQ(JoinArguments({"C:\\out dir\\", "next", "say \"hi\"", ""}),
            "\"C:\\out dir\\\\\" next \"say \\\"hi\\\"\" \"\"");
}

}  // namespace
