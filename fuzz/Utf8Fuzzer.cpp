// UTF-8 decoding of arbitrary bytes: never reads outside the input, and converting to
// UTF-16 and back is stable once the input has been cleaned.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/TextConv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::u16string wide = Utf8ToUtf16(bytes);
  if (wide.size() != Utf16Count(bytes)) std::abort();
  std::string clean = Utf16ToUtf8(wide);
  if (!IsValidUtf8(clean) || Utf16ToUtf8(Utf8ToUtf16(clean)) != clean) std::abort();
  return 0;
}
