// For a list of ranges each carrying a key, answers "the smallest key among the ranges that
// hold x" by binary search: the answer of a walk that takes the first range in list order,
// when keys follow list order. Built once from the ranges; overlaps are allowed.
#pragma once

#include <cstdint>
#include <vector>

class TFirstRangeIndex {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  // [start, end); empty ranges are ignored. Keys below kNone.
  void Add(uint64_t start, uint64_t end, uint32_t key);
  void Build();
  // The smallest key of the ranges holding x, or kNone.
  uint32_t Find(uint32_t x) const;
  bool Empty() const { return bounds_.empty(); }

 private:
  struct TRange {
    uint64_t Start;
    uint64_t End;
    uint32_t Key;
  };
  std::vector<TRange> ranges_;
  // Piece i covers [bounds_[i], bounds_[i + 1]) and answers answers_[i].
  std::vector<uint64_t> bounds_;
  std::vector<uint32_t> answers_;
};
