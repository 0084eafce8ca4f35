// Results printed as the results page shows them, for the report and profile commands.
#pragma once

#include <string>

class TProfilingData;

struct TReportOptions {
  std::string resultsFile;
  std::string depth;  // empty: the whole tree; else modules, units, procedures or lines
  std::string filter;
  bool callers = false;
  int top = 0;  // 0: all
};

// Tab-separated: Entity, Samples, Local Ratio, Global Ratio, by Samples descending.
void PrintReport(const TProfilingData& results, const TReportOptions& options);
