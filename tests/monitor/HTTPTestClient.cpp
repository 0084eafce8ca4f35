/*
 * A test client that keeps everything received in one buffer. ReadMore alone reads the socket: it
 * appends to the buffer and notes when the connection has ended. ReadReply cuts one reply off the
 * front and leaves later bytes for the next call, which is how replies to requests sent together
 * are told apart. WaitClosed reads on until the end and hands over what no reply has taken. Fetch
 * wraps connecting, sending and reading for a single request.
 */
#include "HTTPTestClient.h"

#include <gtest/gtest.h>

#include <chrono>

#include "foundation/StrUtils.h"

namespace {
using TClock = std::chrono::steady_clock;

// Never negative: a deadline already past gives 0.
int MsLeft(TClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}
}  // namespace

bool TTestReply::HasHeader(std::string_view name) const {
  for (const auto& [n, v] : Headers)
    if (SameText(n, name)) return true;
  return false;
}

// An absent header and one with an empty value both give an empty string; HasHeader tells them
// apart.
std::string TTestReply::Header(std::string_view name) const {
  for (const auto& [n, v] : Headers)
    if (SameText(n, name)) return v;
  return "";
}

std::vector<std::string> TTestReply::Lines() const {
  std::vector<std::string> lines;
  for (const auto& [n, v] : Headers) lines.push_back(n + ": " + v);
  return lines;
}

THTTPTestClient::THTTPTestClient(int port) {
  SocketsStartup();
  int error = 0;
  socket_ = ConnectTo("127.0.0.1", port, error);
}

THTTPTestClient::~THTTPTestClient() {
  if (socket_ != kInvalidSocket) CloseSocket(socket_);
}

bool THTTPTestClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    TSockResult r = WriteSocket(socket_, bytes.data(), bytes.size());
    if (!r.Ok()) return false;
    // A write may take only part of the bytes, so the loop drops what went out and sends the rest.
    bytes.remove_prefix(r.Bytes);
  }
  return true;
}

bool THTTPTestClient::ReadMore(int timeoutMs) {
  // A time-out returns false but leaves closed_ unset, so the caller may try again; once closed_
  // is set the socket is not read any more.
  if (closed_ || !WaitReadable(socket_, timeoutMs)) return false;
  char chunk[16384];
  TSockResult r = ReadSocket(socket_, chunk, sizeof chunk);
  if (!r.Ok()) {
    closed_ = true;
    return false;
  }
  buffer_.append(chunk, r.Bytes);
  return true;
}

std::optional<TTestReply> THTTPTestClient::ReadReply(int timeoutMs, bool bodyless) {
  // One deadline covers header and body together, so a slow header leaves less time for the body.
  auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
    if (!ReadMore(MsLeft(deadline))) return std::nullopt;
  TTestReply reply;
  size_t pos = buffer_.find("\r\n");
  reply.StatusLine = buffer_.substr(0, pos);
  // Here pos stands on the line end before the next field. For "S\r\nA: b\r\n\r\n" pos is 1 and
  // end is 7: the round takes 4 characters from offset 3, "A: b", and moves pos to 7, which ends
  // the loop. A reply without fields has pos equal to end at once.
  while (pos < end) {
    size_t next = buffer_.find("\r\n", pos + 2);
    std::string line = buffer_.substr(pos + 2, next - pos - 2);
    size_t colon = line.find(':');
    reply.Headers.emplace_back(line.substr(0, colon), colon == std::string::npos ? "" : Trim(line.substr(colon + 1)));
    pos = next;
  }
  buffer_.erase(0, end + 4);
  // The leading "0" makes a missing Content-Length read as 0, where stoul would throw on an empty
  // string; "12" becomes "012", still 12 in decimal.
  size_t length = bodyless ? 0 : std::stoul("0" + reply.Header("Content-Length"));
  while (buffer_.size() < length)
    if (!ReadMore(MsLeft(deadline))) return std::nullopt;
  reply.Body = buffer_.substr(0, length);
  buffer_.erase(0, length);
  return reply;
}

bool THTTPTestClient::WaitClosed(int timeoutMs, std::string* received) {
  auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  while (!closed_ && MsLeft(deadline) > 0) ReadMore(MsLeft(deadline));
  // Holds only the bytes that ReadReply has not already removed.
  if (received) *received = buffer_;
  return closed_;
}

TTestReply Fetch(int port, const std::string& method, const std::string& url, const std::string& extraHeaders) {
  THTTPTestClient client(port);
  EXPECT_TRUE(client.Connected());
  // The empty line follows extraHeaders directly, so each extra header must bring its own line
  // end.
  client.Send(method + " " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n");
  std::optional<TTestReply> reply = client.ReadReply(5000, method == "HEAD");
  EXPECT_TRUE(reply.has_value()) << method << " " << url;
  // After a failed read the caller gets an empty reply, so the test goes on and reports its other
  // checks too.
  return reply.value_or(TTestReply());
}

int FreeLoopbackPort() {
  SocketsStartup();
  std::string step;
  int error = 0;
  // Port 0 lets the system choose a free port. The listener is closed before returning so that the
  // caller can bind the port itself.
  TSocketHandle s = OpenListener("127.0.0.1", 0, 1, step, error);
  int port = BoundPort(s);
  CloseSocket(s);
  return port;
}
