// Small results containers for the tests of the views, merging and the XML export.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "results/Ratios.h"
#include "results/RunResults.h"

// Adds an entry at a location with its callers.
inline TProfilingInfo* AddEntry(TProfilingData& data, TAddrLocationInfo at, int32_t hits, TSamplingStats callers = {}) {
  auto* info = data.ProfilingInfo.Emplace<TProfilingInfo>();
  info->HitCount = hits;
  info->LocationInfo = std::move(at);
  info->Callers = std::move(callers);
  data.TotalProfilingSamples += hits;
  return info;
}

inline void AddCaller(TProfilingData& data, const std::string& key, TAddrLocationInfo at) {
  data.CallersLocationInfo.Add(key, new TAddrLocationInfo(std::move(at)));
}

// "key=Samples" per entity, and ":line" for procedures and lines.
inline std::string Describe(const TPrfInfoList& list) {
  std::string text;
  for (const auto& item : list) {
    if (!text.empty()) text += ' ';
    text += item.Key + "=" + std::to_string(item.Info->Samples);
    if (auto* proc = dynamic_cast<const TPrfProcInfo*>(item.Info.get())) text += ":" + proc->UnitName + ":" + std::to_string(proc->Line);
    if (auto* line = dynamic_cast<const TPrfLineInfo*>(item.Info.get()))
      text += ":" + line->UnitName + "." + line->ProcName + ":" + std::to_string(line->Line);
  }
  return text;
}

// Every view and name list of a container, with the figures, as text: two containers that
// show the same are equal here.
inline std::string AllViews(const TProfilingData& data) {
  std::string text;
  TPrfInfoList modules, units, procs, lines, callers;
  data.ModulesView(modules);
  text += "modules " + Describe(modules) + "\n";
  for (const auto& module : modules) {
    data.UnitsView(units, module.Key);
    text += "units of " + module.Key + " " + Describe(units) + "\n";
    for (const auto& unit : units) {
      text += " global " + unit.Key + " " + RatioText(GlobalRatio(unit.Info->Samples, data.TotalProfilingSamples)) + "\n";
      data.ProceduresView(procs, module.Key, unit.Key);
      text += " procedures of " + unit.Key + " " + Describe(procs) + "\n";
      for (const auto& proc : procs) {
        data.LinesView(lines, module.Key, unit.Key, proc.Key);
        text += "  lines of " + proc.Key + " " + Describe(lines) + "\n";
        callers.Clear();
        data.CallersView(callers, module.Key, proc.Key, unit.Key);
        text += "  callers of " + proc.Key + " " + Describe(callers) + "\n";
      }
    }
  }
  std::vector<std::string> names;
  data.ModuleNames(names);
  for (const auto& n : names) text += "module name " + n + "\n";
  data.ProcedureNames(names);
  for (const auto& n : names) text += "procedure name " + n + "\n";
  return text;
}
