// The system's messages with their inserts filled.
#include <gtest/gtest.h>

#include "foundation/SystemError.h"

namespace {

// Inserts are numbered from 1 and chosen by number, not by their place in the message. What cannot
// be filled stays as written: a number without an insert, a doubled percent sign, a lone one at
// the end. Digits are read greedily, so "%10" is not "%1" and a zero.
TEST(SystemError, InsertsAreFilledInOrderAndTheRestStays) {
  const struct {
    const char* message;
    std::vector<std::string> inserts;
    const char* filled;
  } cases[] = {
      {"Bad EXE format for %1.", {"\"C:\\A B\\x.exe\""}, "Bad EXE format for \"C:\\A B\\x.exe\"."},
      {"%1 is not a valid Win32 application", {"x.exe"}, "x.exe is not a valid Win32 application"},
      {"%2 then %1", {"one", "two"}, "two then one"},
      {"%1!s! with a printf form", {"x"}, "x with a printf form"},
      {"%3 has no insert", {"x"}, "%3 has no insert"},
      {"100%% and %%1 are no inserts", {"x"}, "100%% and %%1 are no inserts"},
      {"%10 is the tenth, %1 the first", {"x"}, "%10 is the tenth, x the first"},
      {"ends in %", {"x"}, "ends in %"},
      {"%1!unclosed", {"x"}, "x!unclosed"},
      {"no insert at all", {}, "no insert at all"},
  };
  // The message is printed on failure to tell which row broke.
  for (const auto& c : cases) EXPECT_EQ(FillMessageInserts(c.message, c.inserts), c.filled) << c.message;
}

}  // namespace
