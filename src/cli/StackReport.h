// Whole call stacks printed and exported by the report and export commands.
#pragma once

#include <string>
#include <vector>

#include "results/CallTree.h"
#include "results/StackViews.h"

struct TStackReportOptions {
  std::string thread;  // a thread's id or name; empty: all
  bool runningOnly = false;
  double minPercent = 0.5;  // tree nodes, callers, callees and charges below this share are left out
};

// The filter the options name; an unknown thread raises a message naming the threads there are.
TStackFilter StackFilterOf(const TCallStacks& stacks, const TStackReportOptions& options);
// Tab-separated: Total, Self, Total %, then the procedure indented two spaces a level.
void PrintCallTree(const TCallStacks& stacks, const TStackReportOptions& options);
// The same without Self: Total, Total % and the procedure, leaves at the top, callers below.
void PrintInvertedTree(const TCallStacks& stacks, const TStackReportOptions& options);
// Tab-separated rows of Role, Samples, Share and Procedure: "procedure" with its total and
// share of all samples, "self", then each "caller" and "callee", shares of the procedure's
// total. A name that names no procedure or several raises a message listing candidates.
void PrintButterfly(const TCallStacks& stacks, const TStackReportOptions& options, const std::string& name);

// The console's own code: with patterns, theirs (TOwnCodeRule::Patterns); else a unit whose
// source file is found, by its file name, in one of the folders or below it, else a unit
// named outside the run-time library.
TOwnCodeRule ConsoleOwnCodeRule(const std::vector<std::string>& patterns,
                                const std::vector<std::string>& sourceFolders);
// Tab-separated: Charged, Charged %, Procedure, by Charged descending after a first "(all)"
// row; with tree, the call tree of the stacks cut below their charged frames instead.
void PrintOwnCode(const TCallStacks& stacks, const TStackReportOptions& options, const TOwnCodeRule& rule, bool tree);
