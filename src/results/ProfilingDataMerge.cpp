#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/Exceptions.h"
#include "results/ProfilingData.h"

namespace {

// Sample values no caller can have, for callers moved off an address taken here: from the
// top of the address space down, where no user-mode code lies.
class TFreeCallerValues {
 public:
  TFreeCallerValues(TAddressWidth width, std::unordered_set<int64_t> used)
      : width_(width), used_(std::move(used)), next_(width == TAddressWidth::Bits64 ? ~TCodeAddress{0} : 0xFFFFFFFFu) {}
  int64_t Take() {
    for (;; --next_) {
      int64_t value = ToSampleValue(next_, width_);
      if (used_.insert(value).second) {
        --next_;
        return value;
      }
    }
  }

 private:
  TAddressWidth width_;
  std::unordered_set<int64_t> used_;
  TCodeAddress next_;
};

}  // namespace

void TProfilingData::MergeResults(std::unique_ptr<TProfilingData> source) {
  TARVIX_ASSERT(source != nullptr && source.get() != this);
  // Their addresses would mean nothing to each other.
  if (source->AddressWidth != AddressWidth) throw Exception(kCannotMergeWidths);

  // A caller address of the source that names another place here (the two runs had their
  // modules at other addresses) moves to an address of its own, so that neither run's
  // callers take the other's location.
  std::unordered_map<int64_t, const TAddrLocationInfo*> here;  // the first key of a value wins, as in the views
  for (const auto& caller : CallersLocationInfo)
    if (int64_t value; ParseAddressKey(caller.String, AddressWidth, value)) here.emplace(value, caller.Object);
  std::unordered_set<int64_t> used;
  for (const auto& [value, location] : here) used.insert(value);
  std::vector<int64_t> clashes;
  for (const auto& caller : source->CallersLocationInfo) {
    int64_t value;
    if (!ParseAddressKey(caller.String, AddressWidth, value)) continue;
    used.insert(value);
    auto found = here.find(value);
    if (found != here.end() && !(*found->second == *caller.Object)) clashes.push_back(value);
  }
  std::map<int64_t, int64_t> moved;
  if (!clashes.empty()) {
    TFreeCallerValues free(AddressWidth, std::move(used));
    for (int64_t value : clashes)
      if (moved.count(value) == 0) moved[value] = free.Take();
  }

  // Taken from the back, so that each removal is cheap, then added in their order.
  std::vector<std::unique_ptr<TProfilingInfo>> entries;
  entries.reserve(static_cast<size_t>(source->InfoCount()));
  while (source->InfoCount() > 0) entries.push_back(source->ProfilingInfo.Extract(source->InfoCount() - 1));
  ProfilingInfo.Reserve(InfoCount() + static_cast<int>(entries.size()));
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (!moved.empty()) {
      bool changed = false;
      for (TSamplingStat& caller : (*entry)->Callers)
        if (auto to = moved.find(caller.Value); to != moved.end()) {
          caller.Value = to->second;
          changed = true;
        }
      if (changed)
        std::sort((*entry)->Callers.begin(), (*entry)->Callers.end(),
                  [](const TSamplingStat& a, const TSamplingStat& b) { return a.Value < b.Value; });
    }
    ProfilingInfo.Add(std::move(*entry));
  }

  // A sorted list is sorted once after all the keys are in rather than inserted into key by
  // key; the sort is stable, so of two equal keys the one already here comes first.
  bool sorted = CallersLocationInfo.Sorted();
  CallersLocationInfo.SetSorted(false);
  source->CallersLocationInfo.OwnsObjects = false;
  for (const auto& caller : source->CallersLocationInfo) {
    int64_t value;
    auto to = ParseAddressKey(caller.String, AddressWidth, value) ? moved.find(value) : moved.end();
    CallersLocationInfo.Add(to == moved.end() ? caller.String : AddressKey(AddressOf(to->second)), caller.Object);
  }
  source->CallersLocationInfo.Clear();
  CallersLocationInfo.SetSorted(sorted);

  TotalProfilingSamples = AddSamples(TotalProfilingSamples, source->TotalProfilingSamples);
  // Merged results are of several runs: no one end of a program stands for them.
  ProgramEnd = {};
  CallStacks.Append(source->CallStacks);
}
