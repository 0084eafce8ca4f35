// A thin layer over TCP sockets: BSD sockets natively, Winsock on Windows. Every socket is
// non-blocking once the server holds it; waits are explicit and bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#if defined(_WIN32)
using TSocketHandle = uintptr_t;
#else
using TSocketHandle = int;
#endif
extern const TSocketHandle kInvalidSocket;

// Error numbers in Winsock's numbering on both platforms, so that logs read the same.
constexpr int kSockWouldBlock = 10035;
constexpr int kSockConnAborted = 10053;
constexpr int kSockConnReset = 10054;
// The peer closed the connection in order (a read gave 0 bytes).
constexpr int kSockClosed = -1;
// Accepting failed for want of descriptors or buffers: a passing shortage, not a failure.
constexpr int kSockTryLater = -2;

// The result of a read or write: bytes moved, or an error number.
struct TSockResult {
  size_t Bytes = 0;
  int Error = 0;
  bool Ok() const { return Error == 0; }
};

// Loads the sockets library (Winsock 1.1); returns 0 or the error number.
int SocketsStartup();
int LastSocketError();

// Creates, binds and listens; on failure returns kInvalidSocket with the step that failed
// ("create" or "bind") and the error number.
TSocketHandle OpenListener(const std::string& bindIP, int port, int backLog, std::string& failedStep,
                           int& error);
int BoundPort(TSocketHandle socket);
// Accepts one pending connection; kInvalidSocket with error kSockWouldBlock when none waits.
TSocketHandle AcceptConnection(TSocketHandle listener, std::string& remoteAddress, int& error);
// A blocking connection to an IPv4 address (clients: tests and tools).
TSocketHandle ConnectTo(const std::string& ip, int port, int& error);

void SetNonBlocking(TSocketHandle socket, bool nonBlocking);
void SetNoDelay(TSocketHandle socket);
// Returns 0 or the error number.
int CloseSocket(TSocketHandle socket);
// Stops sending (the peer reads the end of the stream), leaving reading open.
void ShutdownSend(TSocketHandle socket);

TSockResult PeekSocket(TSocketHandle socket, void* buffer, size_t count);
TSockResult ReadSocket(TSocketHandle socket, void* buffer, size_t count);
TSockResult WriteSocket(TSocketHandle socket, const void* buffer, size_t count);

// Waits up to timeoutMs for the socket to become readable (or writable); true when it did,
// or when an error or hang-up is pending. 0 only polls.
bool WaitReadable(TSocketHandle socket, int timeoutMs);
bool WaitWritable(TSocketHandle socket, int timeoutMs);
// Waits up to timeoutMs until any of the sockets is readable (or has an error or hang-up
// pending); readable[i] tells which. Returns how many are.
int WaitAnyReadable(const std::vector<TSocketHandle>& sockets, int timeoutMs, std::vector<bool>& readable);
