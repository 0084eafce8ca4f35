/*
 * Flattens overlapping ranges into sorted, disjoint pieces with one answer apiece. Add collects,
 * Build converts and then drops the collected ranges, and Find sees nothing that Build has not
 * converted. Ranges [0, 10) with key 1 and [5, 8) with key 0 become bounds 0, 5, 8, 10 with
 * answers 1, 0, 1, kNone.
 */
#include "debuginfo/FirstRangeIndex.h"

#include <algorithm>
#include <set>

void TFirstRangeIndex::Add(uint64_t start, uint64_t end, uint32_t key) {
  if (end > start) ranges_.push_back({start, end, key});
}

// A sweep over the range ends: between two consecutive ends the set of ranges holding an
// offset does not change, so one answer serves the whole piece.
void TFirstRangeIndex::Build() {
  struct TEvent {
    uint64_t At;
    bool Opens;
    uint32_t Key;
  };
  std::vector<TEvent> events;
  events.reserve(2 * ranges_.size());
  for (const TRange& r : ranges_) events.push_back({r.Start, true, r.Key}), events.push_back({r.End, false, r.Key});
  std::sort(events.begin(), events.end(), [](const TEvent& a, const TEvent& b) { return a.At < b.At; });
  std::multiset<uint32_t> open;
  for (size_t i = 0; i < events.size();) {
    uint64_t at = events[i].At;
    for (; i < events.size() && events[i].At == at; ++i) {
      // Add drops empty ranges, so a range opens at a lower offset than it closes and find has a
      // key to return.
      if (events[i].Opens) open.insert(events[i].Key);
      else open.erase(open.find(events[i].Key));
    }
    uint32_t answer = open.empty() ? kNone : *open.begin();
    if (answers_.empty() ? answer != kNone : answer != answers_.back()) {
      bounds_.push_back(at);
      answers_.push_back(answer);
    }
  }
  ranges_.clear();
  ranges_.shrink_to_fit();
}

uint32_t TFirstRangeIndex::Find(uint32_t x) const {
  auto piece = std::upper_bound(bounds_.begin(), bounds_.end(), uint64_t{x});
  if (piece == bounds_.begin()) return kNone;
  return answers_[static_cast<size_t>(piece - bounds_.begin()) - 1];
}
