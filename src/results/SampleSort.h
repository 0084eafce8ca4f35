// The sorts behind the counting of samples: equal values end up adjacent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Up to kQuickSortLimit values: quicksort, signed ascending. More: LSB-first radix sort on the
// values taken as unsigned, unsigned ascending. Sign-extended 32-bit values come out in the
// order their 32-bit forms would have.
inline constexpr size_t kQuickSortLimit = 8191;
void SortForCounting(std::vector<int64_t>& values);

// Sorts addresses signed ascending, moving each caller with its address. The order of callers
// among equal addresses is unspecified.
void CoSortByAddress(std::vector<int64_t>& addresses, std::vector<int64_t>& callers);
