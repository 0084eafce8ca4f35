#include "results/RunResults.h"

#include <algorithm>
#include <vector>

#include "foundation/StrUtils.h"

namespace {

// A stored object of this class may appear in an object list by its class name.
[[maybe_unused]] const bool runResultsRegistered = (RegisterStoredClass<TRunResults>(), true);

// Module, unit, procedure (text without regard to ASCII letter case), then line.
int CompareLocations(const TAddrLocationInfo& a, const TAddrLocationInfo& b) {
  if (int c = CompareText(a.Module, b.Module)) return c;
  if (int c = CompareText(a.Unit, b.Unit)) return c;
  if (int c = CompareText(a.Proc, b.Proc)) return c;
  return a.Line < b.Line ? -1 : a.Line > b.Line ? 1 : 0;
}

// Code of the VCL's idle loop and message dispatch: samples in system code called from there
// are the application waiting, not working.
bool IsIdleCaller(const TAddrLocationInfo& caller) {
  return caller.Unit == "Forms" &&
         (caller.Proc == "TApplication.Idle" || caller.Proc == "TCustomForm.WndProc" ||
          caller.Proc == "TWinControl.DefaultHandler");
}

}  // namespace

void TRunResults::AddSampledLocations(TSamplingBaseStats& stats, const TAddressResolver& resolve,
                                      bool ignoreApplicationIdle) {
  ProfilingInfo.Reserve(ProfilingInfo.Count() + static_cast<int>(stats.size()));
  for (TSamplingBaseStat& stat : stats) {
    auto info = std::make_unique<TProfilingInfo>();
    info->HitCount = stat.Count;
    resolve(static_cast<uint32_t>(stat.Value), info->LocationInfo);
    info->Callers = std::move(stat.Callers);
    ProfilingInfo.Add(std::move(info));
  }
  FoldEqualLocations();
  ResolveCallers(resolve);
  if (ignoreApplicationIdle) ApplyIdleFilter();
}

// Different addresses of the same procedure and line become one entry.
void TRunResults::FoldEqualLocations() {
  std::vector<std::unique_ptr<TProfilingInfo>> entries;
  entries.reserve(static_cast<size_t>(ProfilingInfo.Count()));
  for (int i = ProfilingInfo.Count() - 1; i >= 0; --i) entries.push_back(ProfilingInfo.Extract(i));
  std::reverse(entries.begin(), entries.end());
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return CompareLocations(a->LocationInfo, b->LocationInfo) < 0;
  });
  for (auto& entry : entries) {
    TProfilingInfo* kept = ProfilingInfo.Count() > 0 ? ProfilingInfo[ProfilingInfo.Count() - 1] : nullptr;
    if (kept && CompareLocations(kept->LocationInfo, entry->LocationInfo) == 0) {
      kept->HitCount += entry->HitCount;
      AppendSamplingStats(kept->Callers, entry->Callers);
    } else {
      ProfilingInfo.Add(std::move(entry));
    }
  }
}

// Each caller address once, keyed by its 8 hexadecimal digits, in ascending order.
void TRunResults::ResolveCallers(const TAddressResolver& resolve) {
  std::vector<uint32_t> addresses;
  for (int i = 0; i < ProfilingInfo.Count(); ++i) {
    TSamplingStats& callers = ProfilingInfo[i]->Callers;
    MergeSamplingStats(callers);
    for (const TSamplingStat& caller : callers) addresses.push_back(static_cast<uint32_t>(caller.Value));
  }
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  CallersLocationInfo.Clear();
  CallersLocationInfo.SetSorted(false);
  for (uint32_t address : addresses) {
    auto location = std::make_unique<TAddrLocationInfo>();
    resolve(address, *location);
    CallersLocationInfo.Add(IntToHex(address, 8), location.release());
  }
  CallersLocationInfo.SetSorted(true);
}

void TRunResults::ApplyIdleFilter() {
  for (int i = ProfilingInfo.Count() - 1; i >= 0; --i) {
    TProfilingInfo* info = ProfilingInfo[i];
    if (info->LocationInfo.Unit != kUnknownName) continue;
    TSamplingStats kept;
    for (const TSamplingStat& caller : info->Callers) {
      int index = CallersLocationInfo.IndexOf(IntToHex(static_cast<uint32_t>(caller.Value), 8));
      if (index >= 0 && IsIdleCaller(*CallersLocationInfo.Objects(index))) {
        info->HitCount -= caller.Count;
        TotalProfilingSamples -= caller.Count;
      } else {
        kept.push_back(caller);
      }
    }
    info->Callers = std::move(kept);
    if (info->Callers.empty()) ProfilingInfo.Delete(i);
  }
}
