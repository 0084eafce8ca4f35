#include "cli/ResultsReport.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"
#include "results/ProfilingData.h"
#include "results/Ratios.h"
#include "resultspage/CallersGrid.h"

namespace {

// Prints entities as the results page shows them: tab-separated Entity (indented two spaces
// per tree level), Samples, Local Ratio and Global Ratio, each level by Samples descending.
// A callers grid follows its entity on lines that start with a tab: a label, then Unit,
// Procedure, Samples, Local Ratio and Global Ratio per caller, the rows of the page's grid.
class TReportPrinter {
 public:
  TReportPrinter(const TProfilingData& data, const TReportOptions& options) : data_(data), options_(options) {}

  void PrintTree() {
    TPrfInfoList modules;
    data_.ModulesView(modules);
    PrintLevel(modules, 0, nullptr, true);
  }

  // parent: the entity the list's entities are children of; none at the top level.
  void PrintLevel(TPrfInfoList& list, int level, const TPrfBaseInfo* parent, bool expand) {
    int64_t divisor = parent ? parent->Samples : list.TotalSamples();
    for (const TPrfBaseInfo* info : Ranked(list)) {
      std::printf("%s%s\t%d\t%s\t%s\n", std::string(static_cast<size_t>(level) * 2, ' ').c_str(), info->Name.c_str(), info->Samples,
                  RatioText(LocalRatio(info->Samples, divisor)).c_str(),
                  RatioText(GlobalRatio(info->Samples, data_.TotalProfilingSamples)).c_str());
      if (options_.callers) PrintCallers(*info, parent);
      if (!expand) continue;
      TPrfInfoList children;
      if (!Children(*info, children)) continue;
      PrintLevel(children, level + 1, info, true);
    }
  }

 private:
  // The entities of the list by Samples descending, equal Samples by name; --top of them.
  std::vector<const TPrfBaseInfo*> Ranked(const TPrfInfoList& list) const {
    std::vector<const TPrfBaseInfo*> ranked;
    for (const auto& item : list) ranked.push_back(item.Info.get());
    std::stable_sort(ranked.begin(), ranked.end(), [](const TPrfBaseInfo* a, const TPrfBaseInfo* b) { return a->Samples > b->Samples; });
    if (options_.top > 0 && ranked.size() > static_cast<size_t>(options_.top)) ranked.resize(static_cast<size_t>(options_.top));
    return ranked;
  }

  // The next level of the tree under an entity, as the results page expands it.
  bool Children(const TPrfBaseInfo& info, TPrfInfoList& children) const {
    if (auto* module = dynamic_cast<const TPrfModuleInfo*>(&info)) {
      if (!SameText(ExtractFileExt(module->Name), ".exe") && !data_.HasUnitInfo(module->Name)) return false;
      data_.UnitsView(children, module->Name);
    } else if (auto* unit = dynamic_cast<const TPrfUnitInfo*>(&info)) {
      data_.ProceduresView(children, ModuleScope(*unit), unit->Name);
    } else if (auto* proc = dynamic_cast<const TPrfProcInfo*>(&info)) {
      data_.LinesView(children, ModuleScope(*proc), proc->UnitName, proc->Name);
    } else {
      return false;
    }
    return children.Count() > 0;
  }

  void PrintCallers(const TPrfBaseInfo& info, const TPrfBaseInfo* parent) const {
    TCallersGrid grid;
    grid.Show(data_, &info, parent);
    // The label's leading space is a margin in the window.
    std::printf("\t%s\n", std::string(TrimView(grid.Label())).c_str());
    int rows = options_.top > 0 ? std::min(options_.top, grid.RowCount()) : grid.RowCount();
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < kCallerColumnCount; ++column) std::printf("\t%s", grid.Text(row, column).c_str());
      std::printf("\n");
    }
  }

  const TProfilingData& data_;
  const TReportOptions& options_;
};

}  // namespace

std::optional<std::string> ReportFilter(const TReportOptions& options) {
  if (options.filter.empty() || SameText(options.filter, "All")) return std::nullopt;
  return options.filter;
}

void PrintReport(const TProfilingData& data, const TReportOptions& options) {
  std::optional<std::string> filter = ReportFilter(options);
  TReportPrinter printer(data, options);
  std::printf("Entity\tSamples\tLocal Ratio\tGlobal Ratio\n");
  if (options.depth.empty()) {
    printer.PrintTree();
    return;
  }
  TNameFilter name = filter ? TNameFilter(*filter) : kNoFilter;
  TPrfInfoList level;
  if (options.depth == "modules") {
    data.ModulesView(level);
  } else if (options.depth == "units") {
    data.UnitsView(level, name);
  } else if (options.depth == "procedures") {
    data.ProceduresView(level, kNoFilter, name);
  } else {
    // "Unit.Procedure", or a unit alone.
    TNameFilter unit = name, procedure = kNoFilter;
    if (size_t dot = filter ? filter->find('.') : std::string::npos; dot != std::string::npos) {
      unit = std::string_view(*filter).substr(0, dot);
      procedure = std::string_view(*filter).substr(dot + 1);
    }
    data.LinesView(level, kNoFilter, unit, procedure);
    for (const auto& item : level) {
      auto* line = static_cast<TPrfLineInfo*>(item.Info.get());
      line->Name = Format("%s (%s)", line->ProcName.c_str(), line->Name.c_str());
    }
  }
  printer.PrintLevel(level, 0, nullptr, false);
}
