/*
 * Turns parallel lists of sampled addresses and callers into count tables, then merges, chains,
 * ranks and streams those tables. Counting sorts the addresses first, so equal ones become
 * neighbours and their callers occupy the same stretch of the other list; a hash table reused from
 * address to address tallies that stretch. The append functions merely concatenate, so a value may
 * occur twice in a table until a merge sorts and folds it. Reading fills a local table and hands
 * it to the caller at the end, so an exception on the way leaves the caller's table unchanged.
 */
#include "results/SamplingStats.h"

#include <algorithm>

#include "foundation/Exceptions.h"
#include "foundation/LittleEndian.h"
#include "foundation/StrUtils.h"
#include "results/BinaryFiler.h"
#include "results/SampleSort.h"
#include "results/ValueStreams.h"

namespace {

// Counts from a file may be anything; their sum wraps instead of overflowing.
int32_t AddCounts(int32_t a, int32_t b) {
  // Unsigned addition is defined on overflow where signed addition is not: 2147483647 + 1 gives
  // -2147483648 here.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Appends one entry per run of equal values of a sorted range.
void CountSortedRuns(const int64_t* values, size_t n, TSamplingStats& out) {
  // The range must already be sorted, since only neighbours are compared: 5, 5, 9 gives (5, 2) and
  // (9, 1).
  for (size_t i = 0; i < n;) {
    size_t end = i + 1;
    while (end < n && values[end] == values[i]) ++end;
    out.push_back({values[i], static_cast<int32_t>(end - i)});
    i = end;
  }
}

}  // namespace

TSamplingStats CountValues(TInt64List& values) {
  TSamplingStats stats;
  SortForCounting(values.Items());
  CountSortedRuns(values.Data(), static_cast<size_t>(values.Count()), stats);
  return stats;
}

namespace {

// Counts the callers of one address into the entries CountValues would give, in its order
// (signed up to kQuickSortLimit values, unsigned above), without sorting the samples
// themselves: a hash table counts them, then only the distinct callers are sorted.
class TCallerCounter {
 public:
  // Gathers through used_ instead of scanning the table, so the work after counting follows the
  // number of distinct callers. The table keeps its grown size for the next address.
  TSamplingStats Count(const int64_t* callers, size_t n) {
    for (size_t i = 0; i < n; ++i) Add(callers[i]);
    TSamplingStats stats;
    stats.reserve(used_.size());
    for (size_t slot : used_) {
      stats.push_back({static_cast<int64_t>(slots_[slot].Value), slots_[slot].Count});
      // Zeroing the count frees the slot for the next call. The old Value may stay, because Add
      // looks at Count before trusting it.
      slots_[slot].Count = 0;
    }
    used_.clear();
    // The choice depends on the number of samples, not of distinct callers, because that is what
    // SortForCounting goes by. It matters for negative values: -1 and 1 come out as -1, 1 when
    // signed and as 1, -1 when unsigned.
    if (n > kQuickSortLimit)
      std::sort(stats.begin(), stats.end(), [](const TSamplingStat& a, const TSamplingStat& b) {
        return static_cast<uint64_t>(a.Value) < static_cast<uint64_t>(b.Value);
      });
    else
      std::sort(stats.begin(), stats.end(), [](const TSamplingStat& a, const TSamplingStat& b) { return a.Value < b.Value; });
    return stats;
  }

 private:
  struct TSlot {
    uint64_t Value = 0;
    int32_t Count = 0;  // 0: free
  };

  // Linear probing. Slots are not freed while counting, so reaching a free one proves that the
  // caller has not been seen yet. The search ends because the table is kept at most half full.
  void Add(int64_t caller) {
    uint64_t value = static_cast<uint64_t>(caller);
    // Works as a mask only because the size is a power of two: 64 at first, then doubled.
    size_t mask = slots_.size() - 1;
    for (size_t slot = Hash(value) & mask;; slot = (slot + 1) & mask) {
      TSlot& s = slots_[slot];
      if (s.Count != 0 && s.Value == value) {
        ++s.Count;
        return;
      }
      if (s.Count == 0) {
        s = {value, 1};
        used_.push_back(slot);
        // With 64 slots the 33rd distinct caller triggers this, as 66 > 64, and the table grows to
        // 128.
        if (used_.size() * 2 > slots_.size()) Grow();
        return;
      }
    }
  }

  // The high half of the product mixes in every bit of the value, the upper half of 64-bit
  // addresses included.
  static size_t Hash(uint64_t value) { return static_cast<size_t>((value * 0x9E3779B97F4A7C15ull) >> 32); }

  // Every entry is placed anew because the wider mask can change its slot, and used_ is rebuilt
  // since its old positions no longer apply. The entries are distinct, so looking for a free slot
  // is enough and no values are compared.
  void Grow() {
    std::vector<TSlot> old(slots_.size() * 2);
    old.swap(slots_);
    std::vector<size_t> oldUsed;
    oldUsed.swap(used_);
    size_t mask = slots_.size() - 1;
    for (size_t from : oldUsed) {
      size_t slot = Hash(old[from].Value) & mask;
      while (slots_[slot].Count != 0) slot = (slot + 1) & mask;
      slots_[slot] = old[from];
      used_.push_back(slot);
    }
  }

  std::vector<TSlot> slots_ = std::vector<TSlot>(64);
  std::vector<size_t> used_;
};

}  // namespace

TSamplingBaseStats CountSamplesWithCallers(TInt64List& addresses, TInt64List& callers) {
  TARVIX_ASSERT(addresses.Count() == callers.Count());
  TSamplingBaseStats stats;
  CoSortByAddress(addresses.Items(), callers.Items());
  const std::vector<int64_t>& address = addresses.Items();
  const std::vector<int64_t>& caller = callers.Items();
  TCallerCounter counter;
  // After the sort, position i of both lists still describes one sample. Addresses 10, 10, 20 with
  // callers 7, 7, 8 give address 10 with count 2 and callers (7, 2), then address 20 with count 1
  // and callers (8, 1).
  for (size_t i = 0; i < address.size();) {
    size_t end = i + 1;
    while (end < address.size() && address[end] == address[i]) ++end;
    stats.push_back({address[i], static_cast<int32_t>(end - i), counter.Count(caller.data() + i, end - i)});
    i = end;
  }
  return stats;
}

void AppendSamplingStats(TSamplingStats& dest, const TSamplingStats& source) {
  dest.insert(dest.end(), source.begin(), source.end());
}

void AppendSamplingBaseStats(TSamplingBaseStats& dest, const TSamplingBaseStats& source) {
  dest.insert(dest.end(), source.begin(), source.end());
}

void MergeSamplingStats(TSamplingStats& stats) {
  if (stats.size() < 2) return;
  std::sort(stats.begin(), stats.end(), [](const TSamplingStat& a, const TSamplingStat& b) { return a.Value < b.Value; });
  // kept is the last entry of the folded part, and the entries after it up to i are leftovers. (5,
  // 2), (3, 1), (5, 4) sorts to 3, 5, 5 and ends as (3, 1), (5, 6).
  size_t kept = 0;
  for (size_t i = 1; i < stats.size(); ++i) {
    if (stats[i].Value == stats[kept].Value)
      stats[kept].Count = AddCounts(stats[kept].Count, stats[i].Count);
    else
      stats[++kept] = stats[i];
  }
  stats.resize(kept + 1);
}

void MergeSamplingBaseStats(TSamplingBaseStats& stats) {
  if (stats.size() < 2) return;
  // Stable, so that concatenated callers keep the order the entries came in.
  std::stable_sort(stats.begin(), stats.end(),
                   [](const TSamplingBaseStat& a, const TSamplingBaseStat& b) { return a.Value < b.Value; });
  size_t kept = 0;
  for (size_t i = 1; i < stats.size(); ++i) {
    if (stats[i].Value == stats[kept].Value) {
      stats[kept].Count = AddCounts(stats[kept].Count, stats[i].Count);
      AppendSamplingStats(stats[kept].Callers, stats[i].Callers);
    } else if (++kept != i) {
      // Moving an entry onto itself would empty its callers.
      stats[kept] = std::move(stats[i]);
    }
  }
  stats.resize(kept + 1);
}

// -- batches --------------------------------------------------------------------------------

TSamplingBaseBatch::TSamplingBaseBatch(TInt64List& addresses, TInt64List& callers)
    : Stats(CountSamplesWithCallers(addresses, callers)) {}

TSamplingBaseBatch::~TSamplingBaseBatch() {
  // Unlinked one by one: a long run makes a chain too long for recursive destruction.
  std::unique_ptr<TSamplingBaseBatch> next = std::move(Next);
  while (next) next = std::move(next->Next);
}

void TSamplingBaseBatch::CollectInto(const TSamplingBaseBatch* chain, TSamplingBaseStats& dest) {
  // The links lead from newest to oldest, so the pointers are collected first and then walked
  // backwards.
  std::vector<const TSamplingBaseBatch*> newestFirst;
  for (const TSamplingBaseBatch* batch = chain; batch != nullptr; batch = batch->Next.get()) newestFirst.push_back(batch);
  for (auto batch = newestFirst.rbegin(); batch != newestFirst.rend(); ++batch)
    AppendSamplingBaseStats(dest, (*batch)->Stats);
}

// Keeps result sorted by falling count while passing over Stats once. Stats is in ascending
// address order and both comparisons let an earlier entry win a tie, which puts the lower address
// first. With n = 2 and counts 3, 5, 3 the list becomes 3, then 5, 3, and the last 3 is skipped.
void TSamplingBaseBatch::TopByCount(int n, TSamplingStats& result) const {
  result.assign(static_cast<size_t>(std::max(n, 0)), TSamplingStat{});
  if (n <= 0) return;
  for (const TSamplingBaseStat& s : Stats) {
    if (s.Count <= result[static_cast<size_t>(n - 1)].Count) continue;
    size_t j = static_cast<size_t>(n - 1);
    while (j > 0 && result[j - 1].Count < s.Count) --j;
    // Shifts the entries from j on down by one place, dropping the last, to open position j.
    std::move_backward(result.begin() + static_cast<ptrdiff_t>(j), result.end() - 1, result.end());
    result[j] = {s.Value, s.Count};
  }
}

// -- stream form ----------------------------------------------------------------------------

namespace {

// The binary form of one entry, packed: the value as wide as the stream's addresses, then the count.
constexpr size_t kBinaryCountSize = sizeof(int32_t);

size_t BinaryEntrySize(TAddressWidth width) { return AddressValueSize(width) + kBinaryCountSize; }

}  // namespace

void WriteSamplingStats(TVirtualWriter& writer, const TSamplingStats& stats) {
  // The count goes out even for an empty table, and nothing follows it then; ReadSamplingStats
  // relies on that when it skips the list for a count of 0.
  writer.WriteInteger("SamplingStatsCount", static_cast<int32_t>(stats.size()));
  if (stats.empty()) return;
  if (dynamic_cast<TBinaryWriter*>(&writer) != nullptr) {
    // Packed first, so that the array still goes out as one block.
    std::vector<uint8_t> block(stats.size() * BinaryEntrySize(writer.AddressWidth));
    uint8_t* at = block.data();
    for (const TSamplingStat& stat : stats) {
      at = PutAddressValue(at, stat.Value, writer.AddressWidth);
      PutLe32(at, static_cast<uint32_t>(stat.Count));
      at += kBinaryCountSize;
    }
    writer.WriteBinary({}, block.data(), block.size());
    return;
  }
  writer.BeginList("SamplingStats");
  for (const TSamplingStat& stat : stats) {
    writer.BeginObject("SamplingStat", {});
    WriteAddressValue(writer, "Value", stat.Value);
    writer.WriteInteger("Count", stat.Count);
    writer.EndObject();
  }
  writer.EndList();
}

void ReadSamplingStats(TVirtualReader& reader, TSamplingStats& stats) {
  int32_t count = reader.ReadInteger("SamplingStatsCount");
  if (auto* binary = dynamic_cast<TBinaryReader*>(&reader)) {
    size_t bytes = binary->CheckedByteCount(count, BinaryEntrySize(reader.AddressWidth));
    std::vector<uint8_t> block(bytes);
    binary->ReadBinary({}, block.data(), bytes);
    TSamplingStats read(static_cast<size_t>(count));
    const uint8_t* at = block.data();
    for (TSamplingStat& stat : read) {
      at = GetAddressValue(at, stat.Value, reader.AddressWidth);
      stat.Count = static_cast<int32_t>(GetLe32(at));
      at += kBinaryCountSize;
    }
    stats = std::move(read);
    return;
  }
  // Without this check a negative count would pass for an empty table, since the list is read only
  // for counts above 0.
  if (count < 0) throw EReadError(Format("%s, read error: negative count %d", reader.ClassName(), count));
  // Grows as objects are read, so a large count in the input reserves no memory by itself.
  TSamplingStats read;
  if (count > 0) {
    reader.ReadListBegin("SamplingStats");
    for (int32_t i = 0; i < count; ++i) {
      reader.ReadObjectBegin("SamplingStat");
      TSamplingStat stat;
      stat.Value = ReadAddressValue(reader, "Value");
      stat.Count = reader.ReadInteger("Count");
      reader.ReadObjectEnd();
      read.push_back(stat);
    }
    reader.ReadListEnd();
  }
  stats = std::move(read);
}
