#include "project/CommandLine.h"

#include "foundation/CommandLineArguments.h"
#include "foundation/StrUtils.h"

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  TCommandLine result;
  size_t file = 1;
  while (file < arguments.size() && !arguments[file].empty() && arguments[file][0] == '-') ++file;
  if (file >= arguments.size()) return result;
  result.File = arguments[file];
  for (size_t option = 1; option < file; ++option)
    if (SameText(arguments[option], "-silent")) result.Silent = true;
  result.Arguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(file) + 1, arguments.end());
  return result;
}

std::string UnattendedParameters(const std::vector<std::string>& arguments) { return JoinArguments(arguments); }

std::string UnattendedResultsFileName(const std::string& executable, TDateTime now) {
  return executable + FormatDateTime("_yyyy.mm.dd_hh.nn.ss", now) + ".txr";
}
