// Tarvix.exe's command line: options, then the file to open, then, for an unattended run, the
// arguments the profiled application gets.
//
//   Tarvix.exe [-silent] [FILE.txp | FILE.exe] [ARGUMENT...]
//
// Options are the arguments after the program's path that begin with "-", up to the first
// that does not ("/silent" is no option: it is taken as the file). "-silent", in any letter
// case, among the options runs the file unattended; without a file the run is refused.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/DateTime.h"

struct TCommandLine {
  // The file to open (OpenFileArgument); nothing when the command line names none.
  std::optional<std::string> File;
  // Run unattended: no window, the results saved beside the executable, then exit.
  bool Silent = false;
  // The arguments after the file, as given.
  std::vector<std::string> Arguments;
};

// arguments[0] is the program's own path.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The profiled application's parameters in an unattended run: the arguments joined so that
// the application reads back exactly these (JoinArguments); empty for none, which keeps the
// project's. Lower-casing them, as Tarvix once did, broke paths on case-sensitive shares,
// passwords and flags.
std::string UnattendedParameters(const std::vector<std::string>& arguments);

// Why an unattended run cannot profile what its command line names, in the words of its
// "ERRMSG:" line; nothing for a project or a program (a project may still be refused on
// loading, for its own reason).
std::optional<std::string> UnattendedFileRefusal(const TCommandLine& line);

// Where an unattended run saves its results: the executable's path as the project names it,
// its extension kept, then the time ("x.exe_2013.03.03_14.05.09.txr").
std::string UnattendedResultsFileName(const std::string& executable, TDateTime now);
