/*
 * Implements the same socket layer on Winsock. Error numbers pass through as they are, since the
 * shared numbering is Winsock's own; only accept's are sorted into "none waiting" and "try later".
 * SocketsStartup must have succeeded before a listener is opened, while ConnectTo calls it itself.
 * A single socket is waited for with select, a group with WSAPoll. Each handle belongs to the
 * caller until CloseSocket.
 */
#include <winsock2.h>
#include <ws2tcpip.h>


#include "monitor/Sockets.h"

// SOCKET is unsigned and this value has all its bits set, so failure is tested by comparing with
// it, never by "< 0".
const TSocketHandle kInvalidSocket = INVALID_SOCKET;

namespace {

// The header declares the handle as a plain integer of the same width, which spares its users
// winsock2.h; this turns it back.
SOCKET S(TSocketHandle socket) { return static_cast<SOCKET>(socket); }

TSockResult Result(int n) {
  if (n > 0) return {static_cast<size_t>(n), 0};
  if (n == 0) return {0, kSockClosed};
  return {0, WSAGetLastError()};
}

// Winsock reports a failed connection attempt in the third set, not as writable, so the socket is
// watched there as well and either event ends the wait.
bool Wait(TSocketHandle socket, bool write, int timeoutMs) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(S(socket), &set);
  fd_set errors = set;
  // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  // Winsock ignores the first argument, which on BSD systems is the highest descriptor plus one.
  int n = select(0, write ? nullptr : &set, write ? &set : nullptr, &errors, &tv);
  return n > 0;
}

}  // namespace

int SocketsStartup() {
  // Once per process; Winsock counts its users and the program never unloads it.
  static int result = [] {
    WSADATA data;
    // WSAStartup returns its error directly. The static keeps that first result, so later calls
    // repeat it, a failure included.
    return WSAStartup(MAKEWORD(1, 1), &data);
  }();
  return result;
}

int LastSocketError() { return WSAGetLastError(); }

TSocketHandle OpenListener(const std::string& bindIP, int port, int backLog, std::string& failedStep,
                           int& error) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    failedStep = "create";
    error = WSAGetLastError();
    return kInvalidSocket;
  }
  // SO_REUSEADDR is not set as it is on POSIX: on Windows it would let a socket bind to a port
  // that another one is using.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = inet_addr(bindIP.c_str());
  if (addr.sin_addr.s_addr == INADDR_NONE && bindIP != "255.255.255.255") {
    failedStep = "bind";
    error = WSAEINVAL;
    closesocket(s);
    return kInvalidSocket;
  }
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, backLog) != 0) {
    failedStep = "bind";
    // Taken before closesocket, which may replace the last error.
    error = WSAGetLastError();
    closesocket(s);
    return kInvalidSocket;
  }
  return s;
}

int BoundPort(TSocketHandle socket) {
  sockaddr_in addr{};
  int len = sizeof addr;
  if (getsockname(S(socket), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

TSocketHandle AcceptConnection(TSocketHandle listener, std::string& remoteAddress, int& error) {
  sockaddr_in addr{};
  int len = sizeof addr;
  SOCKET s = accept(S(listener), reinterpret_cast<sockaddr*>(&addr), &len);
  if (s == INVALID_SOCKET) {
    error = WSAGetLastError();
    // A client that gave up while queued counts as no connection waiting, so the listener carries
    // on.
    if (error == WSAECONNRESET || error == WSAECONNABORTED) error = kSockWouldBlock;
    if (error == WSAEMFILE || error == WSAENOBUFS) error = kSockTryLater;
    return kInvalidSocket;
  }
  // inet_ntoa returns a buffer that the thread's next Winsock calls may overwrite; the assignment
  // copies it at once.
  remoteAddress = inet_ntoa(addr.sin_addr);
  error = 0;
  return s;
}

TSocketHandle ConnectTo(const std::string& ip, int port, int& error) {
  // Lets a client connect without any setup; repeated calls cost nothing, as the startup runs
  // once.
  SocketsStartup();
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    error = WSAGetLastError();
    return kInvalidSocket;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = inet_addr(ip.c_str());
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    error = WSAGetLastError();
    closesocket(s);
    return kInvalidSocket;
  }
  error = 0;
  return s;
}

void SetNonBlocking(TSocketHandle socket, bool nonBlocking) {
  u_long mode = nonBlocking ? 1 : 0;
  ioctlsocket(S(socket), FIONBIO, &mode);
}

void SetNoDelay(TSocketHandle socket) {
  BOOL one = TRUE;
  setsockopt(S(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

int CloseSocket(TSocketHandle socket) { return closesocket(S(socket)) == 0 ? 0 : WSAGetLastError(); }
void ShutdownSend(TSocketHandle socket) { shutdown(S(socket), SD_SEND); }

TSockResult PeekSocket(TSocketHandle socket, void* buffer, size_t count) {
  return Result(recv(S(socket), static_cast<char*>(buffer), static_cast<int>(count), MSG_PEEK));
}

TSockResult ReadSocket(TSocketHandle socket, void* buffer, size_t count) {
  return Result(recv(S(socket), static_cast<char*>(buffer), static_cast<int>(count), 0));
}

// May send fewer bytes than asked, and Bytes tells how many. A full send buffer on a non-blocking
// socket gives WSAEWOULDBLOCK, which equals kSockWouldBlock.
TSockResult WriteSocket(TSocketHandle socket, const void* buffer, size_t count) {
  int n = send(S(socket), static_cast<const char*>(buffer), static_cast<int>(count), 0);
  return n >= 0 ? TSockResult{static_cast<size_t>(n), 0} : TSockResult{0, WSAGetLastError()};
}

bool WaitReadable(TSocketHandle socket, int timeoutMs) { return Wait(socket, false, timeoutMs); }
bool WaitWritable(TSocketHandle socket, int timeoutMs) { return Wait(socket, true, timeoutMs); }

int WaitAnyReadable(const std::vector<TSocketHandle>& sockets, int timeoutMs, std::vector<bool>& readable) {
  // select's sets hold 64 sockets; WSAPoll takes any number.
  std::vector<WSAPOLLFD> set(sockets.size());
  for (size_t i = 0; i < sockets.size(); ++i) set[i] = {S(sockets[i]), POLLRDNORM, 0};
  // WSAPoll rejects an empty set at once instead of waiting. Sleeping keeps the timeout, so a
  // caller that loops with no sockets does not spin; the comma expression then gives 0.
  int n = set.empty() ? (Sleep(static_cast<DWORD>(timeoutMs)), 0)
                      : WSAPoll(set.data(), static_cast<ULONG>(set.size()), timeoutMs);
  readable.assign(sockets.size(), false);
  if (n <= 0) return 0;
  // Any returned event counts, errors and hang-ups included, so the read that follows meets the
  // failure.
  for (size_t i = 0; i < set.size(); ++i) readable[i] = set[i].revents != 0;
  return n;
}
