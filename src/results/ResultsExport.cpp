/*
 * Picks an export format from a file name and writes a run's results in that format. XML takes the
 * whole container and its own writer; the other formats are built in memory from the call stacks
 * and then saved in one step.
 */
#include "results/ResultsExport.h"

#include <span>

#include "foundation/Exceptions.h"
#include "foundation/FileSystem.h"
#include "foundation/SafeSave.h"
#include "foundation/StrUtils.h"
#include "results/ResultsXml.h"
#include "results/RunResults.h"
#include "results/StackExports.h"

std::string ExportFormatOfName(const std::string& fileName) {
  // Lower-cased first, so "Run.SVG" and "run.svg" give the same format.
  const std::string name = LowerCase(ExtractFileName(fileName));
  const std::string ext = ExtractFileExt(name);
  if (ext == ".xml") return "xml";
  if (ext == ".collapsed" || ext == ".folded") return "collapsed";
  if (ext == ".json") return "speedscope";
  if (ext == ".callgrind" || name.starts_with("callgrind.out")) return "callgrind";
  if (ext == ".pprof" || name.ends_with(".pb.gz")) return "pprof";
  if (ext == ".svg") return "svg";
  return {};
}

void ExportResults(const TRunResults& data, const std::string& format, const std::string& fileName,
                   const TStackFilter& filter, const std::string& title) {
  if (format == "xml") {
    SaveResultsAsXML(data, fileName);
    return;
  }
  if (data.CallStacks.Empty())
    throw Exception("These results hold no call stacks: profile without --no-stacks to record them");
  const TCallStacks& stacks = data.CallStacks;
  // The last branch below takes "svg" without testing for it, so format must already be one of the
  // non-empty names ExportFormatOfName gives.
  std::string text;
  if (format == "collapsed")
    text = CollapsedStacks(stacks, filter);
  else if (format == "speedscope")
    text = SpeedscopeJson(stacks, filter, title);
  else if (format == "callgrind")
    text = CallgrindProfile(stacks, filter);
  else if (format == "pprof")
    text = PprofProfile(stacks, filter);
  else
    text = FlameGraphSvg(stacks, filter, title);
  // The length comes from size(), so zero bytes in the output do not cut it short.
  SafeSaveFile(fileName, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}
