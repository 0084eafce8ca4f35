// The results of a long run of a large program, for the benchmarks of the results and of the
// results page: 200,000 locations with 1,000,000 caller entries from 100,000 call sites, in
// one executable with all the units and 20 DLLs without them; hot locations are few.
#pragma once

#include "results/RunResults.h"

// Made once, on first use.
const TRunResults& LongRun();

// Whole call stacks of a long run: 1,000,000 samples of 30 frames over a program of 3,000
// procedures in 200 units (every tenth procedure a library's), on 20,000 distinct paths of a
// random walk down a call graph that share their outer frames; the samples fall on the paths
// unevenly, as hot spots do. Three threads. Made once, on first use.
inline constexpr int kLongRunStackSamples = 1'000'000;
const TRunResults& LongRunWithStacks();
