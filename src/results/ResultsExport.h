// Results written for other tools: the XML document, or the call stacks in the formats that
// flame-graph tools, speedscope, KCachegrind and pprof open. The console's export and the
// window's File > Export share this.
#pragma once

#include <string>

#include "results/CallTree.h"

class TRunResults;

// "xml", "collapsed", "speedscope", "callgrind", "pprof" or "svg" as a file's name says
// (".xml", ".collapsed" or ".folded", ".json", ".callgrind" or "callgrind.out*", ".pprof" or
// ".pb.gz", ".svg"); empty when it says none.
std::string ExportFormatOfName(const std::string& fileName);

// Writes the results in the format to the file, replacing it safely; the filter chooses the
// samples of the stack formats and title names the profile. Raises Exception for a stack
// format when the results hold no call stacks, and the file's errors.
void ExportResults(const TRunResults& data, const std::string& format, const std::string& fileName,
                   const TStackFilter& filter, const std::string& title);
