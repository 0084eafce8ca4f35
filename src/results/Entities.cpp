#include "results/Entities.h"

#include <algorithm>
#include <limits>
#include <typeinfo>

#include "foundation/Exceptions.h"
#include "foundation/StrUtils.h"

TPrfLineInfo::TPrfLineInfo(int32_t samples, std::string unitName, std::string procName, int32_t line)
    : TPrfBaseInfo("Line " + std::to_string(line), samples),
      UnitName(std::move(unitName)),
      ProcName(std::move(procName)),
      Line(line) {}

int32_t AddSamples(int32_t a, int32_t b) {
  int64_t sum = static_cast<int64_t>(a) + b;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int64_t TPrfInfoList::TotalSamples() const {
  int64_t total = 0;
  for (const Item& item : items_)
    if (item.Info) total += item.Info->Samples;
  return total;
}

void FoldByName(TPrfInfoList& list) {
  std::vector<TPrfInfoList::Item>& items = list.Items();
  // Equal keys must end up side by side for the fold to leave one entity per key, so keys
  // equal but for letter case are ordered among themselves too; equal keys keep their order.
  std::stable_sort(items.begin(), items.end(), [](const TPrfInfoList::Item& a, const TPrfInfoList::Item& b) {
    int c = CompareText(a.Key, b.Key);
    return c != 0 ? c < 0 : a.Key < b.Key;
  });
  // Folded entities are freed at once and their slots squeezed out afterwards, keeping the
  // fold linear.
  std::vector<bool> folded(items.size());
  for (size_t i = items.size(); i-- > 1;) {
    TPrfInfoList::Item& into = items[i - 1];
    TPrfInfoList::Item& from = items[i];
    if (into.Key != from.Key) continue;
    TARVIX_ASSERT(into.Info && from.Info);
    into.Info->Samples = AddSamples(into.Info->Samples, from.Info->Samples);
    const TPrfBaseInfo& kept = *into.Info;
    if (typeid(kept) == typeid(TPrfProcInfo)) {
      auto* proc = static_cast<TPrfProcInfo*>(into.Info.get());
      int32_t line = 0;
      const std::string* source = nullptr;
      if (auto* fromProc = dynamic_cast<const TPrfProcInfo*>(from.Info.get())) {
        line = fromProc->Line;
        source = &fromProc->SourceName;
      } else if (auto* fromLine = dynamic_cast<const TPrfLineInfo*>(from.Info.get())) {
        line = fromLine->Line;
        source = &fromLine->SourceName;
      }
      if (line > 0 && line < proc->Line) {
        proc->Line = line;
        proc->SourceName = *source;
      }
    }
    from.Info.reset();
    folded[i] = true;
  }
  size_t kept = 0;
  for (size_t i = 0; i < items.size(); ++i)
    if (!folded[i]) {
      if (kept != i) items[kept] = std::move(items[i]);
      ++kept;
    }
  items.resize(kept);
}
