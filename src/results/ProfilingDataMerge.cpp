#include <vector>

#include "foundation/Exceptions.h"
#include "results/ProfilingData.h"

void TProfilingData::MergeResults(std::unique_ptr<TProfilingData> source) {
  TARVIX_ASSERT(source != nullptr && source.get() != this);
  // Their addresses would mean nothing to each other.
  if (source->AddressWidth != AddressWidth) throw Exception(kCannotMergeWidths);

  // Taken from the back, so that each removal is cheap, then added in their order.
  std::vector<std::unique_ptr<TProfilingInfo>> entries;
  entries.reserve(static_cast<size_t>(source->InfoCount()));
  while (source->InfoCount() > 0) entries.push_back(source->ProfilingInfo.Extract(source->InfoCount() - 1));
  ProfilingInfo.Reserve(InfoCount() + static_cast<int>(entries.size()));
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) ProfilingInfo.Add(std::move(*entry));

  // A sorted list is sorted once after all the keys are in rather than inserted into key by
  // key; the sort is stable, so of two equal keys the one already here comes first.
  bool sorted = CallersLocationInfo.Sorted();
  CallersLocationInfo.SetSorted(false);
  source->CallersLocationInfo.OwnsObjects = false;
  for (const auto& caller : source->CallersLocationInfo) CallersLocationInfo.Add(caller.String, caller.Object);
  source->CallersLocationInfo.Clear();
  CallersLocationInfo.SetSorted(sorted);

  TotalProfilingSamples = AddSamples(TotalProfilingSamples, source->TotalProfilingSamples);
}
