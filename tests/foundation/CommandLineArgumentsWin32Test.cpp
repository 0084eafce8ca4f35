// The joined command line read back by the system's own parser.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "foundation/CommandLineArguments.h"
#include "foundation/Win32Text.h"

namespace {

TEST(CommandLineArguments, CommandLineToArgvWReadsBackEachArgument) {
  const std::vector<std::string> awkward[] = {
      {"C:\\out dir\\", "next", "say \"hi\"", ""},
      {"\\\\server\\share\\", "a\\\\\"b", "\"", "\\", "\\\\", " ", "tab\tand space "},
      {"plain", "-Pass=XyZ", "Mixed Case", "trailing\\\\ \\\\"},
  };
  for (const std::vector<std::string>& arguments : awkward) {
    // The parser reads the first token as the program's name, under other quoting rules, so a
    // plain name goes in front and the loop below starts at 1.
    std::wstring line = L"program.exe " + ToWide(JoinArguments(arguments));
    int count = 0;
    LPWSTR* read = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(read, nullptr);
    std::vector<std::string> back;
    for (int i = 1; i < count; ++i) back.push_back(FromWide(read[i]));
    // The strings lie in the same block as the pointer array, so one call frees them all; back
    // already holds copies.
    LocalFree(read);
    EXPECT_EQ(back, arguments) << FromWide(line);
  }
}

}  // namespace
