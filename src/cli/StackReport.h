// Whole call stacks printed and exported by the report and export commands.
#pragma once

#include <string>

#include "results/CallTree.h"

struct TStackReportOptions {
  std::string thread;  // a thread's id or name; empty: all
  bool runningOnly = false;
  double minPercent = 0.5;  // tree nodes below this share of the samples are left out
};

// The filter the options name; an unknown thread raises a message naming the threads there are.
TStackFilter StackFilterOf(const TCallStacks& stacks, const TStackReportOptions& options);
// Tab-separated: Total, Self, Total %, then the procedure indented two spaces a level.
void PrintCallTree(const TCallStacks& stacks, const TStackReportOptions& options);
