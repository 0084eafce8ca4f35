// The items of the toolbar's thread box: every view of the call stacks follows the choice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "results/CallStacks.h"

struct TThreadChoice {
  std::string Caption;
  std::optional<uint16_t> Thread;  // its number in the threads table; none for all threads
  int64_t Samples = 0;
};

// "All threads" first, then each thread by its samples, most first: "Main (1234): 900
// samples", or "Thread 1234: 12 samples" for a thread without a name.
std::vector<TThreadChoice> ThreadChoices(const TCallStacks& stacks);
