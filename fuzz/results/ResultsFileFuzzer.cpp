// Loading a results file (signature, RW1 body, value stream) from arbitrary bytes: any input
// either loads or raises one of the program's exceptions.
#include <cstddef>
#include <cstdint>

#include "foundation/Exceptions.h"
#include "results/RunResults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRunResults results;
  try {
    results.LoadFromFileBytes({data, size});
  } catch (const Exception&) {
  }
  return 0;
}
