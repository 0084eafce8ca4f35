// The sorts behind the counting of samples: equal values end up adjacent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Up to kQuickSortLimit values: quicksort, signed ascending. More: LSB-first radix sort on the
// values taken as unsigned, unsigned ascending.
inline constexpr size_t kQuickSortLimit = 8191;
void SortForCounting(std::vector<int32_t>& values);

// Sorts addresses signed ascending, moving each caller with its address. The order of callers
// among equal addresses is unspecified.
void CoSortByAddress(std::vector<int32_t>& addresses, std::vector<int32_t>& callers);
