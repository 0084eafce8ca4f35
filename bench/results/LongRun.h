// The results of a long run of a large program, for the benchmarks of the results and of the
// results page: 200,000 locations with 1,000,000 caller entries from 100,000 call sites, in
// one executable with all the units and 20 DLLs without them; hot locations are few.
#pragma once

#include "results/RunResults.h"

// Made once, on first use.
const TRunResults& LongRun();
