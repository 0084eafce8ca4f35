// Reading a results container's value stream from arbitrary bytes. What loads must save and
// load again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/Exceptions.h"
#include "results/RunResults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRunResults results;
  try {
    results.LoadFromString(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const Exception&) {
    return 0;
  }
  std::string saved = results.SaveToString();
  TRunResults again;
  again.LoadFromString(saved);
  if (again.SaveToString() != saved) std::abort();
  return 0;
}
