// Tarvix.exe's command line: what it opens, whether it runs unattended, what the application
// gets.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "foundation/Streams.h"
#include "project/CommandLine.h"

namespace {

TEST(CommandLine, OptionsFileAndArguments) {
  struct TCase {
    std::vector<std::string> Arguments;
    std::optional<std::string> File;
    bool Silent;
    std::vector<std::string> Rest;
  };
  const TCase cases[] = {
      {{"Tarvix.exe"}, std::nullopt, false, {}},
      // The switch alone names no file, yet asks for an unattended run (which refuses).
      {{"Tarvix.exe", "-silent"}, std::nullopt, true, {}},
      {{"Tarvix.exe", "-x", "-Silent"}, std::nullopt, true, {}},
      {{"Tarvix.exe", "C:\\p\\App.txp"}, "C:\\p\\App.txp", false, {}},
      {{"Tarvix.exe", "-silent", "C:\\p\\App.txp"}, "C:\\p\\App.txp", true, {}},
      {{"Tarvix.exe", "-SILENT", "App.txp", "A", "B C"}, "App.txp", true, {"A", "B C"}},
      // After the file the switch is an argument, not an option.
      {{"Tarvix.exe", "App.txp", "-silent"}, "App.txp", false, {"-silent"}},
      // A slash ends the options: "/silent" is the file.
      {{"Tarvix.exe", "/silent", "App.txp"}, "/silent", false, {"App.txp"}},
      // Unknown options are skipped.
      {{"Tarvix.exe", "-x", "-silent", "-y", "App.exe"}, "App.exe", true, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Arguments.size() > 1 ? c.Arguments[1] : "(none)");
    TCommandLine line = ParseCommandLine(c.Arguments);
    EXPECT_EQ(line.File, c.File);
    EXPECT_EQ(line.Silent, c.Silent);
    EXPECT_EQ(line.Arguments, c.Rest);
  }
}

// An unattended run says the one reason it cannot go ahead with what it was given.
TEST(CommandLine, UnattendedRefusalsNameTheFile) {
  TTempDir dir;
  for (const char* name : {"App.txp", "App.exe", "Run.txr", "Notes.txt"}) WriteFileBytes(dir.File(name), std::vector<uint8_t>{'x'});
  struct TCase {
    std::optional<std::string> File;
    std::optional<std::string> Refusal;
  };
  const TCase cases[] = {
      {std::nullopt, "An unattended run needs a project (.txp) or a program (.exe): Tarvix.exe -silent FILE [ARGUMENT...]"},
      {dir.File("App.txp"), std::nullopt},
      {dir.File("App.exe"), std::nullopt},
      {dir.File("Gone.txp"), "The file \"" + dir.File("Gone.txp") + "\" does not exist"},
      {dir.File("Run.txr"),
       "\"" + dir.File("Run.txr") + "\" holds results: an unattended run needs a project (.txp) or a program (.exe)"},
      {dir.File("Notes.txt"), "\"" + dir.File("Notes.txt") + "\" is neither a project (.txp) nor a program (.exe)"},
  };
  for (const TCase& c : cases) {
    TCommandLine line;
    line.Silent = true;
    line.File = c.File;
    EXPECT_EQ(UnattendedFileRefusal(line), c.Refusal) << c.File.value_or("(none)");
  }
}

// The arguments reach the application as given, case and blanks kept, quoted where needed.
TEST(CommandLine, UnattendedParametersKeepTheArguments) {
  EXPECT_EQ(UnattendedParameters({}), "");
  EXPECT_EQ(UnattendedParameters({"A", "B C", "\\\\Share\\Data.BIN", "-Pass=XyZ", "C:\\out dir\\", ""}),
            "A \"B C\" \\\\Share\\Data.BIN -Pass=XyZ \"C:\\out dir\\\\\" \"\"");
}

TEST(CommandLine, ResultsFileNameKeepsTheExtensionAndAddsTheTime) {
  TDateTime at = EncodeDateTime({2013, 3, 3, 14, 5, 9, 0});
  EXPECT_EQ(UnattendedResultsFileName("C:\\Work\\x.exe", at), "C:\\Work\\x.exe_2013.03.03_14.05.09.txr");
}

}  // namespace
