// Feeds arbitrary bytes to what the server does with a request's first bytes and header, and
// checks the properties the connection code relies on.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/TextConv.h"
#include "monitor/HTTPRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ClassifyFirstBytes(bytes.substr(0, 512));

  size_t end = FindHeaderEnd(bytes);
  if (end > size) std::abort();
  THTTPRequest request;
  if (ParseHTTPHeader(end ? bytes.substr(0, end) : bytes, request)) {
    if (request.Method.empty() || request.URL.empty() || request.Version.empty()) std::abort();
    if (request.ContentLength < 0) std::abort();
    std::string path = DecodedPath(request.URL);
    if (!IsValidUtf8(path) || path.find('?') != std::string::npos) std::abort();
    URLParams(request.URL);
    PathExtension(path);
  }
  if (!IsValidUtf8(URLDecode(bytes))) std::abort();
  return 0;
}
