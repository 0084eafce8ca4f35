// RW1 block streams from arbitrary bytes: either an error of DeCompressStream or bytes that
// compress and decode back to themselves; never a read or write outside the buffers.
#include <cstdint>
#include <cstdlib>

#include "codecs/Rw1Stream.h"
#include "foundation/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TReadOnlyMemoryStream source({data, size});
  TMemoryStream plain;
  try {
    DeCompressStream(&source, &plain);
  } catch (const ECompressionError&) {
    return 0;
  }
  TMemoryStream repacked;
  CompressStream(&plain, &repacked);
  repacked.SetPosition(0);
  TMemoryStream again;
  DeCompressStream(&repacked, &again);
  if (again.Buffer() != plain.Buffer()) std::abort();
  return 0;
}
