// Turning a request into a reply: the handler classes registered with a server, the dispatch
// to one handler object, the reply header and the compression of the body.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/HTTPRequest.h"
#include "monitor/QueryHandler.h"

struct THTTPReply {
  int Status = 200;
  std::string ContentType = "text/plain";
  // Each line ends in "\r\n".
  std::string ExtraHeaders;
  int CacheDuration = 0;
  std::optional<int64_t> LastModifiedUnix;  // UTC seconds since 1970
  std::string CORS;
  std::string Body;
  std::string ContentEncoding;
  bool AllowCompression = false;
};

// The handler classes of one server, asked in registration order. Classes are never removed.
class THandlerRegistry {
 public:
  void Register(std::unique_ptr<TQueryHandlerClass> handlerClass);
  bool Empty() const;
  // The first class that accepts the path and does not ask to keep looking; when every
  // accepting class asks to keep looking, the last of them. Null when none accepts.
  const TQueryHandlerClass* Find(std::string_view decodedPath) const;

 private:
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<TQueryHandlerClass>> classes_;
};

// What the dispatch needs of the server.
struct TDispatchSettings {
  int Port = 0;
  std::string AllowCORS;
  // Runs a handler call; empty: on the calling thread.
  std::function<void(const std::function<void()>&)> RunHandler;
};

// The reply to a request whose body has been received (or timed out short).
THTTPReply BuildReply(const THTTPRequest& request, const THandlerRegistry& handlers,
                      const TDispatchSettings& settings);

// Compresses the body with gzip when the handler allowed it, the client accepts gzip, the type
// is not an already compressed image or archive and the body is larger than 200 bytes.
void CompressReply(THTTPReply& reply, const THTTPRequest& request);

// The header lines and the empty line, in the order clients of this server expect.
std::string FormatReplyHeader(const THTTPReply& reply, const THTTPRequest& request,
                              const std::string& serverName, bool keepAlive, int64_t nowUnix);
// Whether the body follows the header: not for HEAD, not for 304.
bool ReplySendsBody(const THTTPReply& reply, const THTTPRequest& request);

// "Tue, 01 Dec 2026 13:05:09 GMT" from UTC seconds since 1970.
std::string HTTPDate(int64_t unixSeconds);
int64_t UnixNow();
// A local date-time as UTC seconds, with the time-zone bias in effect at that time.
int64_t LocalDateTimeToUnix(TDateTime local);
