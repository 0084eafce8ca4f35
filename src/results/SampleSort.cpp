#include "results/SampleSort.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "foundation/Exceptions.h"

namespace {

constexpr ptrdiff_t kInsertionSortSize = 16;
constexpr uint64_t kSignBit = uint64_t{1} << 63;

struct TNoPartner {
  void Swap(ptrdiff_t, ptrdiff_t) {}
  void Move(ptrdiff_t, ptrdiff_t) {}
  int64_t Take(ptrdiff_t) { return 0; }
  void Put(ptrdiff_t, int64_t) {}
};

struct TPartner {
  int64_t* Values;
  void Swap(ptrdiff_t i, ptrdiff_t j) { std::swap(Values[i], Values[j]); }
  void Move(ptrdiff_t from, ptrdiff_t to) { Values[to] = Values[from]; }
  int64_t Take(ptrdiff_t i) { return Values[i]; }
  void Put(ptrdiff_t i, int64_t value) { Values[i] = value; }
};

// Signed ascending over keys[lo..hi], applying every exchange to the partner too. Pivot: the
// key at the middle of the range. Recursing into the smaller side bounds the stack; the
// callers keep ranges small enough that the quadratic worst case stays cheap.
template <class Partner>
void QuickSort(int64_t* keys, Partner partner, ptrdiff_t lo, ptrdiff_t hi) {
  while (hi - lo > kInsertionSortSize) {
    int64_t pivot = keys[lo + (hi - lo) / 2];
    ptrdiff_t i = lo, j = hi;
    while (i <= j) {
      while (keys[i] < pivot) ++i;
      while (keys[j] > pivot) --j;
      if (i <= j) {
        std::swap(keys[i], keys[j]);
        partner.Swap(i, j);
        ++i;
        --j;
      }
    }
    if (j - lo < hi - i) {
      QuickSort(keys, partner, lo, j);
      lo = i;
    } else {
      QuickSort(keys, partner, i, hi);
      hi = j;
    }
  }
  for (ptrdiff_t i = lo + 1; i <= hi; ++i) {
    int64_t key = keys[i];
    int64_t partnerValue = partner.Take(i);
    ptrdiff_t j = i - 1;
    for (; j >= lo && keys[j] > key; --j) {
      keys[j + 1] = keys[j];
      partner.Move(j, j + 1);
    }
    keys[j + 1] = key;
    partner.Put(j + 1, partnerValue);
  }
}

// LSB-first radix sort of n unsigned keys, one counting pass per byte, carrying the partner
// values along when given. A pass is skipped when every key falls into one bucket for its byte,
// as the upper half of the addresses of a 32-bit program mostly does.
void RadixSort(uint64_t* keys, size_t n, int64_t* partner) {
  std::array<std::array<size_t, 256>, 8> counts{};
  for (size_t i = 0; i < n; ++i)
    for (size_t b = 0; b < 8; ++b) ++counts[b][(keys[i] >> (8 * b)) & 255];
  auto keyScratch = std::make_unique_for_overwrite<uint64_t[]>(n);
  auto partnerScratch = std::make_unique_for_overwrite<int64_t[]>(partner ? n : 0);
  uint64_t* keysFrom = keys;
  uint64_t* keysTo = keyScratch.get();
  int64_t* partnerFrom = partner;
  int64_t* partnerTo = partnerScratch.get();
  for (size_t pass = 0; pass < 8; ++pass) {
    size_t shift = pass * 8;
    const auto& count = counts[pass];
    if (count[(keysFrom[0] >> shift) & 255] == n) continue;
    std::array<size_t, 256> next;
    size_t sum = 0;
    for (size_t b = 0; b < 256; ++b) next[b] = sum, sum += count[b];
    if (partner) {
      for (size_t i = 0; i < n; ++i) {
        size_t to = next[(keysFrom[i] >> shift) & 255]++;
        keysTo[to] = keysFrom[i];
        partnerTo[to] = partnerFrom[i];
      }
    } else {
      for (size_t i = 0; i < n; ++i) keysTo[next[(keysFrom[i] >> shift) & 255]++] = keysFrom[i];
    }
    std::swap(keysFrom, keysTo);
    std::swap(partnerFrom, partnerTo);
  }
  if (keysFrom != keys) {
    std::copy(keysFrom, keysFrom + n, keys);
    if (partner) std::copy(partnerFrom, partnerFrom + n, partner);
  }
}

// The values themselves, read as unsigned (signed and unsigned forms may alias).
uint64_t* AsUnsigned(std::vector<int64_t>& values) { return reinterpret_cast<uint64_t*>(values.data()); }

}  // namespace

void SortForCounting(std::vector<int64_t>& values) {
  if (values.size() < 2) return;
  if (values.size() <= kQuickSortLimit) {
    QuickSort(values.data(), TNoPartner{}, 0, static_cast<ptrdiff_t>(values.size()) - 1);
    return;
  }
  RadixSort(AsUnsigned(values), values.size(), nullptr);
}

void CoSortByAddress(std::vector<int64_t>& addresses, std::vector<int64_t>& callers) {
  TARVIX_ASSERT(addresses.size() == callers.size());
  if (addresses.size() < 2) return;
  if (addresses.size() <= kQuickSortLimit) {
    QuickSort(addresses.data(), TPartner{callers.data()}, 0, static_cast<ptrdiff_t>(addresses.size()) - 1);
    return;
  }
  // Large lists: a radix sort on the sign-flipped address gives the same signed order in
  // linear time, without quicksort's quadratic worst case.
  uint64_t* keys = AsUnsigned(addresses);
  for (size_t i = 0; i < addresses.size(); ++i) keys[i] ^= kSignBit;
  RadixSort(keys, addresses.size(), callers.data());
  for (size_t i = 0; i < addresses.size(); ++i) keys[i] ^= kSignBit;
}
