// Results printed as the results page shows them, for the report and profile commands.
#pragma once

#include <optional>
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
// The filter the options name; "All", in any letter case, means none, as in the results
// page's filter box.
std::optional<std::string> ReportFilter(const TReportOptions& options);
