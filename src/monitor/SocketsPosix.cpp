/*
 * Implements the socket layer on BSD sockets for POSIX systems. Failed calls leave their reason in
 * errno, which Translate turns into the Winsock numbers callers compare against; it reaches them
 * through TSockResult or an error parameter. Peeks and reads share Result, while writes judge a
 * count of 0 differently. Wait and WaitAnyReadable are built on poll and restart it when a signal
 * interrupts. The functions keep no state between calls: the caller owns each handle it is given
 * and ends it with CloseSocket.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "monitor/Sockets.h"

const TSocketHandle kInvalidSocket = -1;

namespace {

// errno in Winsock's numbering where the server tells them apart.
int Translate(int error) {
  switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both names have one value, a second label for it would not compile, hence the guard.
    case EWOULDBLOCK:
#endif
    case EINPROGRESS:
      return kSockWouldBlock;
    case ECONNABORTED:
      return kSockConnAborted;
    case ECONNRESET:
    // Sending on a connection that is already gone gives EPIPE; callers see it as a reset, so one
    // test covers both.
    case EPIPE:
      return kSockConnReset;
    // Other errors keep the system's own number: an address in use is 98 on Linux, not Winsock's
    // 10048.
    default:
      return error;
  }
}

// Only for recv: there 0 bytes means the peer ended the stream. A read asking for 0 bytes would
// give 0 too, so callers must pass a non-empty buffer.
TSockResult Result(ssize_t n) {
  if (n > 0) return {static_cast<size_t>(n), 0};
  if (n == 0) return {0, kSockClosed};
  return {0, Translate(errno)};
}

// poll reports errors and hang-ups without being asked, so true can also mean that the next read
// or write will fail and tell why.
bool Wait(TSocketHandle socket, short events, int timeoutMs) {
  pollfd p{socket, events, 0};
  int n;
  do n = poll(&p, 1, timeoutMs);
  while (n < 0 && errno == EINTR);
  return n > 0;
}

}  // namespace

int SocketsStartup() { return 0; }
int LastSocketError() { return Translate(errno); }

TSocketHandle OpenListener(const std::string& bindIP, int port, int backLog, std::string& failedStep,
                           int& error) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) {
    failedStep = "create";
    error = Translate(errno);
    return kInvalidSocket;
  }
  int one = 1;
  // A restarted server takes its port back at once, even with closed connections lingering.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // A malformed address, a refused bind and a failed listen are all reported as the "bind" step.
  if (inet_pton(AF_INET, bindIP.c_str(), &addr.sin_addr) != 1 ||
      bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, backLog) != 0) {
    failedStep = "bind";
    error = errno ? Translate(errno) : EINVAL;
    // Closed only after the error was taken, since close may overwrite errno.
    close(s);
    return kInvalidSocket;
  }
  return s;
}

// Tells the port the system chose when the listener was opened with port 0; gives 0 when the
// socket has no readable address.
int BoundPort(TSocketHandle socket) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

TSocketHandle AcceptConnection(TSocketHandle listener, std::string& remoteAddress, int& error) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  int s = accept(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  if (s < 0) {
    error = Translate(errno);
    // A connection that died in the backlog is not the listener's failure.
    if (error == kSockConnAborted || errno == EINTR || errno == EPROTO) error = kSockWouldBlock;
    // Tests the raw errno, which Translate leaves untouched. Out of descriptors or memory, the
    // connection stays unaccepted and the caller can try again later.
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) error = kSockTryLater;
    return kInvalidSocket;
  }
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
  remoteAddress = text;
  error = 0;
  return s;
}

TSocketHandle ConnectTo(const std::string& ip, int port, int& error) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) {
    error = Translate(errno);
    return kInvalidSocket;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    error = Translate(errno);
    close(s);
    return kInvalidSocket;
  }
  error = 0;
  return s;
}

void SetNonBlocking(TSocketHandle socket, bool nonBlocking) {
  // The current flags are read first so that only O_NONBLOCK changes.
  int flags = fcntl(socket, F_GETFL, 0);
  fcntl(socket, F_SETFL, nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

// Turns off Nagle's algorithm, so a small write goes out without waiting for earlier data to be
// acknowledged.
void SetNoDelay(TSocketHandle socket) {
  int one = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int CloseSocket(TSocketHandle socket) { return close(socket) == 0 ? 0 : Translate(errno); }
void ShutdownSend(TSocketHandle socket) { shutdown(socket, SHUT_WR); }

// MSG_PEEK leaves the bytes queued: the next ReadSocket gets them again.
TSockResult PeekSocket(TSocketHandle socket, void* buffer, size_t count) {
  return Result(recv(socket, buffer, count, MSG_PEEK));
}

TSockResult ReadSocket(TSocketHandle socket, void* buffer, size_t count) {
  return Result(recv(socket, buffer, count, 0));
}

TSockResult WriteSocket(TSocketHandle socket, const void* buffer, size_t count) {
  // A vanished peer must give an error, not SIGPIPE.
  ssize_t n = send(socket, buffer, count, MSG_NOSIGNAL);
  // Nothing taken from a non-empty buffer means "try again", not a closed peer as Result would
  // have it. A short count is a success, and the caller sends the rest.
  if (n == 0 && count > 0) return {0, kSockWouldBlock};
  return n >= 0 ? TSockResult{static_cast<size_t>(n), 0} : TSockResult{0, Translate(errno)};
}

bool WaitReadable(TSocketHandle socket, int timeoutMs) { return Wait(socket, POLLIN, timeoutMs); }
bool WaitWritable(TSocketHandle socket, int timeoutMs) { return Wait(socket, POLLOUT, timeoutMs); }

int WaitAnyReadable(const std::vector<TSocketHandle>& sockets, int timeoutMs, std::vector<bool>& readable) {
  std::vector<pollfd> set(sockets.size());
  for (size_t i = 0; i < sockets.size(); ++i) set[i] = {sockets[i], POLLIN, 0};
  int n;
  do n = poll(set.data(), set.size(), timeoutMs);
  while (n < 0 && errno == EINTR);
  // Cleared before the early return, so after a timeout each flag is false and none is left from
  // an earlier call.
  readable.assign(sockets.size(), false);
  if (n <= 0) return 0;
  for (size_t i = 0; i < set.size(); ++i) readable[i] = set[i].revents != 0;
  return n;
}
