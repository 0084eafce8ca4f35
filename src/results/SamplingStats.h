// Raw samples turned into statistics: each distinct address with its count, and the callers
// of the samples at that address. No function here takes a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CodeAddress.h"
#include "foundation/Lists.h"

class TVirtualReader;
class TVirtualWriter;

// Values are addresses as ToSampleValue keeps them (foundation/CodeAddress.h).
struct TSamplingStat {
  int64_t Value = 0;
  int32_t Count = 0;
  bool operator==(const TSamplingStat&) const = default;
};

using TSamplingStats = std::vector<TSamplingStat>;

struct TSamplingBaseStat {
  int64_t Value = 0;
  int32_t Count = 0;
  TSamplingStats Callers;
  bool operator==(const TSamplingBaseStat&) const = default;
};

using TSamplingBaseStats = std::vector<TSamplingBaseStat>;

// One entry per distinct value, in the order the values are sorted into: signed ascending
// for up to 8191 values, unsigned ascending above (radix sort). Sorts the list in place.
TSamplingStats CountValues(TInt64List& values);

// One entry per distinct address, signed ascending, with the callers of its samples counted
// by CountValues. Both lists have the same length and are reordered together in place.
TSamplingBaseStats CountSamplesWithCallers(TInt64List& addresses, TInt64List& callers);

void AppendSamplingStats(TSamplingStats& dest, const TSamplingStats& source);
void AppendSamplingBaseStats(TSamplingBaseStats& dest, const TSamplingBaseStats& source);

// Sorts by value (signed) and adds up the counts of equal values.
void MergeSamplingStats(TSamplingStats& stats);
// The same; the callers of equal values are concatenated, not folded.
void MergeSamplingBaseStats(TSamplingBaseStats& stats);

// The samples folded during a run, one batch at a time. Batches form a chain, newest first;
// a batch owns the batches made before it.
class TSamplingBaseBatch {
 public:
  TSamplingBaseBatch(TInt64List& addresses, TInt64List& callers);
  ~TSamplingBaseBatch();
  TSamplingBaseBatch(const TSamplingBaseBatch&) = delete;
  TSamplingBaseBatch& operator=(const TSamplingBaseBatch&) = delete;

  // Appends the statistics of every batch of the chain, oldest first; chain may be null.
  static void CollectInto(const TSamplingBaseBatch* chain, TSamplingBaseStats& dest);
  // The n entries with the highest counts, highest first; on equal counts the lower address
  // first; (0, 0) entries fill up when the batch holds fewer than n.
  void TopByCount(int n, TSamplingStats& result) const;

  const TSamplingBaseStats Stats;
  // The module epoch of the batch's samples (see the debuggee's modules); 0 where unused.
  int Epoch = 0;
  std::unique_ptr<TSamplingBaseBatch> Next;
};

// Stream form: "SamplingStatsCount", then the (value, count) pairs as one raw block in the
// binary form, or as a list of "SamplingStat" objects for other writers. Values are as wide
// as the filer's AddressWidth: in the binary form a pair is a 32-bit value and a 32-bit
// count (8 bytes), or a 64-bit value and a 32-bit count (12 bytes), little-endian.
void WriteSamplingStats(TVirtualWriter& writer, const TSamplingStats& stats);
void ReadSamplingStats(TVirtualReader& reader, TSamplingStats& stats);
