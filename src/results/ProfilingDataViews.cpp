// The views and the filter-box name lists of a results container.
#include <algorithm>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "foundation/Exceptions.h"
#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"
#include "results/ProfilingData.h"

namespace {

bool Passes(const std::string& name, TNameFilter filter) { return !filter || name == *filter; }

bool IsKnown(const std::string& name) { return name != kUnknownName; }

std::unique_ptr<TPrfBaseInfo> WithinModule(std::unique_ptr<TPrfBaseInfo> entity, TNameFilter module) {
  if (module) entity->ModuleName = *module;
  return entity;
}

// Sorted without regard to letter case; of names equal but for case, the first met stays.
void SetSortedNames(std::vector<std::string> found, std::vector<std::string>& names) {
  // Exact repeats go first, keeping the first of each, so that only distinct names are sorted.
  std::vector<std::string> distinct;
  {
    std::unordered_set<std::string_view> seen;
    for (const std::string& name : found)
      if (seen.insert(name).second) distinct.push_back(name);
  }
  std::stable_sort(distinct.begin(), distinct.end(),
                   [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  distinct.erase(std::unique(distinct.begin(), distinct.end(),
                             [](const std::string& a, const std::string& b) { return SameText(a, b); }),
                 distinct.end());
  names = std::move(distinct);
}

// Gathers the entities of a view one per distinct key, in the order keys are first met, so
// that the sort of FoldByName sees each key once. The result is what FoldByName makes of
// one entity per entry: Samples added, and a procedure's Line chosen by its rule, which
// walks from the last entry of a key back to the first.
class TEntityGroups {
 public:
  explicit TEntityGroups(TPrfInfoList& list) : list_(list) {}

  // source: the file of line, kept with it for a procedure (it outlives the view).
  template <class Make>
  void Add(std::string_view key, int32_t samples, int32_t line, Make&& make, const std::string* source = nullptr) {
    auto found = index_.find(key);
    size_t group;
    if (found == index_.end()) {
      std::unique_ptr<TPrfBaseInfo> info = make();
      group = groups_.size();
      const TPrfBaseInfo& made = *info;
      groups_.push_back({info.get(), typeid(made) == typeid(TPrfProcInfo)});
      index_.emplace(std::string(key), group);
      list_.Add(std::string(key), std::move(info));
    } else {
      group = found->second;
      groups_[group].Info->Samples = AddSamples(groups_[group].Info->Samples, samples);
    }
    if (groups_[group].IsProc) lines_.push_back({group, line, source});
  }

  // Settles the procedures' lines, then sorts (and folds into entities already in the list).
  void Finish() {
    std::vector<bool> seen(groups_.size());
    for (auto at = lines_.rbegin(); at != lines_.rend(); ++at) {
      auto* proc = static_cast<TPrfProcInfo*>(groups_[at->Group].Info);
      if (!seen[at->Group] || !(proc->Line > 0 && proc->Line < at->Line)) {
        proc->Line = at->Line;
        proc->SourceName = at->Source != nullptr ? *at->Source : std::string();
      }
      seen[at->Group] = true;
    }
    FoldByName(list_);
  }

 private:
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  struct TGroup {
    TPrfBaseInfo* Info;
    bool IsProc;
  };
  struct TLine {
    size_t Group;
    int32_t Line;
    const std::string* Source;
  };
  TPrfInfoList& list_;
  std::unordered_map<std::string, size_t, THash, std::equal_to<>> index_;
  std::vector<TGroup> groups_;
  std::vector<TLine> lines_;
};

}  // namespace

bool ParseAddressKey(const std::string& key, TAddressWidth width, int64_t& address) {
  if (key.size() != static_cast<size_t>(AddressDigits(width))) return false;
  uint64_t value = 0;
  for (char c : key) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      return false;
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  address = ToSampleValue(value, width);
  return true;
}

void TProfilingData::ModulesView(TPrfInfoList& list) const {
  list.Clear();
  TEntityGroups groups(list);
  for (const auto& info : ProfilingInfo) {
    const std::string& module = info->LocationInfo.Module;
    groups.Add(module, info->HitCount, 0, [&] { return std::make_unique<TPrfModuleInfo>(module, info->HitCount); });
  }
  groups.Finish();
}

void TProfilingData::UnitsView(TPrfInfoList& list, TNameFilter module) const {
  list.Clear();
  TEntityGroups groups(list);
  for (const auto& info : ProfilingInfo) {
    const TAddrLocationInfo& at = info->LocationInfo;
    if (Passes(at.Module, module))
      groups.Add(at.Unit, info->HitCount, 0,
                 [&] { return WithinModule(std::make_unique<TPrfUnitInfo>(at.Unit, info->HitCount), module); });
  }
  groups.Finish();
}

void TProfilingData::ProceduresView(TPrfInfoList& list, TNameFilter module, TNameFilter unit) const {
  list.Clear();
  TEntityGroups groups(list);
  for (const auto& info : ProfilingInfo) {
    const TAddrLocationInfo& at = info->LocationInfo;
    if (IsKnown(at.Unit) && Passes(at.Module, module) && Passes(at.Unit, unit))
      groups.Add(
          at.Proc, info->HitCount, at.Line,
          [&] { return WithinModule(std::make_unique<TPrfProcInfo>(at.Proc, info->HitCount, at.Unit, at.Line), module); },
          &at.Source);
  }
  groups.Finish();
}

void TProfilingData::LinesView(TPrfInfoList& list, TNameFilter module, TNameFilter unit, TNameFilter procedure) const {
  list.Clear();
  TEntityGroups groups(list);
  for (const auto& info : ProfilingInfo) {
    const TAddrLocationInfo& at = info->LocationInfo;
    if (!IsKnown(at.Unit) || !IsKnown(at.Proc) || !Passes(at.Module, module) || !Passes(at.Unit, unit) ||
        !Passes(at.Proc, procedure))
      continue;
    groups.Add("Line " + std::to_string(at.Line), info->HitCount, at.Line, [&] {
      auto line = std::make_unique<TPrfLineInfo>(info->HitCount, at.Unit, at.Proc, at.Line);
      line->SourceName = at.Source;
      return WithinModule(std::move(line), module);
    });
  }
  groups.Finish();
}

void TProfilingData::CallersView(TPrfInfoList& list, TNameFilter module, TNameFilter procedure, TNameFilter unit) const {
  TSamplingStats callers;
  for (const auto& info : ProfilingInfo) {
    const TAddrLocationInfo& at = info->LocationInfo;
    if (Passes(at.Module, module) && Passes(at.Unit, unit) && Passes(at.Proc, procedure))
      AppendSamplingStats(callers, info->Callers);
  }
  MergeSamplingStats(callers);
  if (callers.empty()) return;

  // One pass over the caller locations, each key looked up among the callers by binary
  // search; after a merge an address may have two keys, and the first one in the list wins.
  std::vector<const TAddrLocationInfo*> locations(callers.size());
  for (const auto& key : CallersLocationInfo) {
    int64_t address;
    if (!ParseAddressKey(key.String, AddressWidth, address)) continue;
    auto found = std::lower_bound(callers.begin(), callers.end(), address,
                                  [](const TSamplingStat& s, int64_t value) { return s.Value < value; });
    if (found == callers.end() || found->Value != address) continue;
    const TAddrLocationInfo*& location = locations[static_cast<size_t>(found - callers.begin())];
    if (location == nullptr) location = key.Object;
  }
  // Every caller must have a location before the list is touched.
  for (const TAddrLocationInfo* location : locations) TARVIX_ASSERT(location != nullptr);

  TEntityGroups groups(list);
  for (size_t i = 0; i < callers.size(); ++i) {
    const TAddrLocationInfo& at = *locations[i];
    int32_t count = callers[i].Count;
    groups.Add(
        at.Unit + "." + at.Proc, count, at.Line,
        [&] { return std::make_unique<TPrfProcInfo>(at.Proc, count, at.Unit, at.Line); }, &at.Source);
  }
  groups.Finish();
}

bool TProfilingData::HasUnitInfo(TNameFilter module) const {
  return std::any_of(ProfilingInfo.begin(), ProfilingInfo.end(), [&](const auto& info) {
    return IsKnown(info->LocationInfo.Unit) && Passes(info->LocationInfo.Module, module);
  });
}

std::optional<std::string> TProfilingData::Inconsistency() const {
  if (std::optional<std::string> stacks = CallStacks.Inconsistency()) return stacks;
  // The caller addresses CallersView can find: keys it cannot read stand for none.
  std::vector<int64_t> located;
  located.reserve(static_cast<size_t>(CallersLocationInfo.Count()));
  for (const auto& key : CallersLocationInfo) {
    int64_t address;
    if (ParseAddressKey(key.String, AddressWidth, address)) located.push_back(address);
  }
  std::sort(located.begin(), located.end());

  // entries is exact, for the message; merged adds up as merges add totals, so a total a
  // merge stopped at the largest count still matches.
  int64_t entries = 0;
  int32_t merged = 0;
  for (const auto& info : ProfilingInfo) {
    if (info->HitCount < 0) return Format("a negative count of samples (%d)", info->HitCount);
    if (info->HitCount > TotalProfilingSamples)
      return Format("a count of %d samples is above the total of %d", info->HitCount, TotalProfilingSamples);
    int64_t callers = 0;
    for (const TSamplingStat& caller : info->Callers) {
      if (caller.Count < 0) return Format("a negative count of samples (%d)", caller.Count);
      if (!std::binary_search(located.begin(), located.end(), caller.Value))
        return Format("the caller at %s has no location", AddressKey(AddressOf(caller.Value)).c_str());
      callers += caller.Count;
    }
    // Fewer is fine: the samples of unknown callers.
    if (callers > info->HitCount)
      return Format("the callers of an entry count %lld samples, more than the entry's %d",
                    static_cast<long long>(callers), info->HitCount);
    entries += info->HitCount;
    merged = AddSamples(merged, info->HitCount);
  }
  if (merged != TotalProfilingSamples)
    return Format("the entries count %lld samples, not the total of %d", static_cast<long long>(entries),
                  TotalProfilingSamples);
  return std::nullopt;
}

void TProfilingData::ModuleNames(std::vector<std::string>& names) const {
  std::vector<std::string> found;
  for (const auto& info : ProfilingInfo) {
    const TAddrLocationInfo& at = info->LocationInfo;
    // Windows file names ignore letter case: KERNEL32.DLL is a DLL as much as kernel32.dll.
    if (!SameText(ExtractFileExt(at.Module), ".dll") || IsKnown(at.Unit)) found.push_back(at.Module);
  }
  SetSortedNames(std::move(found), names);
}

void TProfilingData::UnitNames(std::vector<std::string>& names) const {
  std::vector<std::string> found;
  for (const auto& info : ProfilingInfo)
    if (IsKnown(info->LocationInfo.Unit)) found.push_back(info->LocationInfo.Unit);
  SetSortedNames(std::move(found), names);
}

void TProfilingData::ProcedureNames(std::vector<std::string>& names) const {
  std::vector<std::string> found;
  for (const auto& info : ProfilingInfo) {
    const TAddrLocationInfo& at = info->LocationInfo;
    if (IsKnown(at.Unit) && IsKnown(at.Proc)) found.push_back(at.Unit + "." + at.Proc);
  }
  SetSortedNames(std::move(found), names);
}
