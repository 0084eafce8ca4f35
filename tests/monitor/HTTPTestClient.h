// A small HTTP client over raw loopback sockets, for the server's tests: it sends exactly the
// bytes a test gives and reads what comes back, with bounded waits.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "monitor/Sockets.h"

struct TTestReply {
  std::string StatusLine;
  std::vector<std::pair<std::string, std::string>> Headers;  // in order
  std::string Body;
  bool HasHeader(std::string_view name) const;
  // The first value of a header, or empty.
  std::string Header(std::string_view name) const;
  // The header lines as "Name: value", in order.
  std::vector<std::string> Lines() const;
};

class THTTPTestClient {
 public:
  explicit THTTPTestClient(int port);
  ~THTTPTestClient();
  THTTPTestClient(const THTTPTestClient&) = delete;
  THTTPTestClient& operator=(const THTTPTestClient&) = delete;

  bool Connected() const { return socket_ != kInvalidSocket; }
  bool Send(std::string_view bytes);
  // One reply: the header, then Content-Length bytes of body unless bodyless (HEAD). Empty
  // when the connection closes or the time runs out first.
  std::optional<TTestReply> ReadReply(int timeoutMs, bool bodyless = false);
  // Waits for the server to close; true when it did, with every byte it sent before.
  bool WaitClosed(int timeoutMs, std::string* received = nullptr);

 private:
  // Reads what is available within the time left; false on close or time-out.
  bool ReadMore(int timeoutMs);

  TSocketHandle socket_ = kInvalidSocket;
  std::string buffer_;
  bool closed_ = false;
};

// A request on a fresh connection, answered and closed; fails the test on no reply.
TTestReply Fetch(int port, const std::string& method, const std::string& url,
                 const std::string& extraHeaders = "");
// A port that was free a moment ago.
int FreeLoopbackPort();
