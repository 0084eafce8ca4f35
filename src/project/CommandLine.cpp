/*
 * Splits the command line into options, file and arguments, and supplies what an unattended run
 * needs from it: a reason to refuse the file, the application's parameters and the name of the
 * results file.
 */
#include "project/CommandLine.h"

#include "foundation/CommandLineArguments.h"
#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"
#include "project/ProjectFile.h"

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  TCommandLine result;
  // With "Tarvix.exe -silent a.exe -x" this stops at 2: "a.exe" is the file and "-x" goes to the
  // application. An empty argument also ends the options and is taken as the file.
  size_t file = 1;
  while (file < arguments.size() && !arguments[file].empty() && arguments[file][0] == '-') ++file;
  for (size_t option = 1; option < file; ++option)
    if (SameText(arguments[option], "-silent")) result.Silent = true;
  if (file >= arguments.size()) return result;
  result.File = arguments[file];
  result.Arguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(file) + 1, arguments.end());
  return result;
}

std::optional<std::string> UnattendedFileRefusal(const TCommandLine& line) {
  if (!line.File)
    return std::string("An unattended run needs a project (.txp) or a program (.exe): "
                       "Tarvix.exe -silent FILE [ARGUMENT...]");
  const std::string& file = *line.File;
  switch (FileArgumentOf(file).Kind) {
    case TFileArgument::TKind::Project:
    case TFileArgument::TKind::Application:
      return std::nullopt;
    case TFileArgument::TKind::Results:
      return Format("\"%s\" holds results: an unattended run needs a project (.txp) or a program (.exe)", file.c_str());
    case TFileArgument::TKind::Nothing:
      break;
  }
  // The file's kind is judged first, so a missing file is reported as such only when it is not
  // recognised as a project, program or results.
  if (!FileExists(file)) return Format("The file \"%s\" does not exist", file.c_str());
  return Format("\"%s\" is neither a project (.txp) nor a program (.exe)", file.c_str());
}

std::string UnattendedParameters(const std::vector<std::string>& arguments) { return JoinArguments(arguments); }

std::string UnattendedResultsFileName(const std::string& executable, TDateTime now) {
  return executable + FormatDateTime("_yyyy.mm.dd_hh.nn.ss", now) + ".txr";
}
