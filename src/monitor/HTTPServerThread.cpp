#include "monitor/HTTPServerThread.h"

#include <algorithm>
#include <chrono>

#include "foundation/DiagLog.h"
#include "foundation/Exceptions.h"
#include "foundation/StrUtils.h"
#include "foundation/ThreadName.h"
#include "monitor/HTTPRequest.h"
#include "monitor/HTTPServer.h"

namespace {

constexpr int kAcceptWaitMs = 100;
constexpr int kReadyWaitMs = 5;
constexpr size_t kManyHeads = 64;
constexpr int kGatherMs = 50;
constexpr size_t kReadPieceLength = 16 * 1024;
// What the first bytes are judged on: a request line's method.
constexpr size_t kFirstBytesLength = 512;

bool IsPeerGone(int error) {
  return error == kSockClosed || error == kSockConnAborted || error == kSockConnReset;
}

// Best effort: the socket may be full or gone, and is closed either way.
void AnswerUnavailable(TSocketHandle socket) {
  static const char kReply[] = "HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  SetNonBlocking(socket, true);
  WriteSocket(socket, kReply, sizeof kReply - 1);
  CloseSocket(socket);
}

}  // namespace

THTTPServerThread::THTTPServerThread(THTTPServer& server, std::string bindIP, int port)
    : server_(server), bindIP_(std::move(bindIP)), port_(port) {
  thread_ = std::thread([this] { Execute(); });
}

THTTPServerThread::~THTTPServerThread() {
  terminated_ = true;
  if (thread_.joinable()) thread_.join();
}

int THTTPServerThread::WaitUntilListening(int timeoutMs) const {
  std::unique_lock<std::mutex> lock(startLock_);
  started_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return startDone_; });
  return listeningPort_;
}

void THTTPServerThread::SetListening(int port) {
  std::lock_guard<std::mutex> lock(startLock_);
  startDone_ = true;
  listeningPort_ = port;
  started_.notify_all();
}

void THTTPServerThread::Execute() {
  NameThisThreadForDebuggers("THTTPServer:" + std::to_string(port_));
  try {
    Run();
  } catch (const Exception& e) {
    DiagLog(std::string("Unhandled exception in HTTPServerThread: ") + e.ClassName() + "\n" + e.Message());
  } catch (const std::exception& e) {
    DiagLog(std::string("Unhandled exception in HTTPServerThread: Exception\n") + e.what());
  } catch (...) {
    DiagLog("Unhandled exception in HTTPServerThread: Exception\nunknown error");
  }
  for (const TWaitingHead& head : heads_) CloseSocket(head.Socket);
  heads_.clear();
  for (const TWaitingHead& head : ready_) CloseSocket(head.Socket);
  ready_.clear();
  if (listener_ != kInvalidSocket) {
    if (int error = CloseSocket(listener_)) DiagLog("Failed to close socket, Error #" + std::to_string(error));
    listener_ = kInvalidSocket;
  }
  SetListening(0);
}

void THTTPServerThread::Run() {
  if (int error = SocketsStartup())
    throw Exception("Failed to initialize WinSocket, error #" + std::to_string(error));
  std::string failedStep;
  int error = 0;
  listener_ = OpenListener(bindIP_, port_, server_.BackLogSize.load(), failedStep, error);
  if (listener_ == kInvalidSocket) {
    if (failedStep == "create") throw Exception("Failed to create a socket, Error #" + std::to_string(error));
    throw Exception(Format("Failed to bind a socket, Error #%d %s:%d", error, bindIP_.c_str(), port_));
  }
  SetNonBlocking(listener_, true);
  SetNoDelay(listener_);
  const int listeningPort = BoundPort(listener_);
  SetListening(listeningPort);

  TClock::time_point lastPoll = TClock::now();
  while (!terminated_) {
    server_.ReapFinishedThreads();
    HandOutReady(listeningPort);
    ExpireHeads();
    std::vector<TSocketHandle> sockets;
    sockets.reserve(heads_.size() + 1);
    sockets.push_back(listener_);
    for (const TWaitingHead& head : heads_) sockets.push_back(head.Socket);
    // Complete requests waiting for a free connection thread: look again soon.
    // Among many trickling clients every poll would wake for a byte or two, each costing a
    // pass over all sockets (under Wine a trip to the server): let the bytes gather.
    if (heads_.size() > kManyHeads) std::this_thread::sleep_until(lastPoll + std::chrono::milliseconds(kGatherMs));
    lastPoll = TClock::now();
    std::vector<bool> readable;
    WaitAnyReadable(sockets, ready_.empty() ? kAcceptWaitMs : kReadyWaitMs, readable);
    // Backwards, as a head that leaves takes the last one's place.
    for (size_t i = heads_.size(); i-- > 0;)
      if (readable[i + 1]) ReadHead(i);
    if (readable[0]) AcceptPending();
  }
}

bool THTTPServerThread::LimitReached() const {
  const int maxConn = server_.MaxConn;
  return maxConn > 0 && server_.ActiveConnectionCount() >= maxConn;
}

void THTTPServerThread::AcceptPending() {
  const size_t maxWaiting = static_cast<size_t>(std::max(server_.MaxWaitingHeads.load(), 1));
  // Bounded, so that a flood of connections cannot keep this loop from the others.
  for (size_t accepted = 0; accepted < maxWaiting; ++accepted) {
    std::string remote;
    int acceptError = 0;
    TSocketHandle s = AcceptConnection(listener_, remote, acceptError);
    if (s == kInvalidSocket) {
      if (acceptError == kSockWouldBlock) return;
      if (acceptError == kSockTryLater) {
        // Out of descriptors: the longest-waiting head makes room, or connections must end first.
        if (!CloseOldestHead("out of sockets"))
          std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptWaitMs));
        return;
      }
      DiagLog("Accept failed, Error #" + std::to_string(acceptError));
      std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptWaitMs));
      return;
    }
    // A full server drops the head that has waited longest: a client that sends its request
    // at once then still gets through however many others trickle.
    if (heads_.size() + ready_.size() >= maxWaiting && !CloseOldestHead("too many waiting")) {
      DiagLog(Format("Too many connexion -> close (requester:%s)", remote.c_str()));
      AnswerUnavailable(s);
      continue;
    }
    SetNonBlocking(s, true);
    const TClock::time_point now = TClock::now();
    heads_.push_back({s, std::move(remote), {}, now, now});
  }
}

void THTTPServerThread::ReadHead(size_t index) {
  TWaitingHead& head = heads_[index];
  char buffer[kReadPieceLength];
  // Only up to the end of the head: what follows is read by the connection thread. A piece
  // that did not fill the buffer was all there was (each read is costly under Wine).
  while (FindHeaderEnd(head.Received) == 0 && head.Received.size() <= kMaxHeaderLength) {
    TSockResult r = ReadSocket(head.Socket, buffer, sizeof buffer);
    if (r.Ok()) {
      head.Received.append(buffer, r.Bytes);
      head.LastProgress = TClock::now();
      if (r.Bytes < sizeof buffer) break;
      continue;
    }
    if (r.Error == kSockWouldBlock) break;
    if (!IsPeerGone(r.Error)) DiagLog("ReceiveHTTPHeader sock error :" + std::to_string(r.Error));
    RemoveHead(index, true);
    return;
  }
  const std::string_view start = std::string_view(head.Received).substr(0, kFirstBytesLength);
  if (ClassifyFirstBytes(start) == TFirstBytes::Garbled) {
    RemoveHead(index, true);
  } else if (FindHeaderEnd(head.Received) != 0) {
    ready_.push_back(std::move(head));
    RemoveHead(index, false);
  } else if (head.Received.size() > kMaxHeaderLength) {
    DiagLog("ReceiveHTTPHeader header too long :" + std::to_string(head.Received.size()));
    RemoveHead(index, true);
  }
}

void THTTPServerThread::RemoveHead(size_t index, bool close) {
  if (close) CloseSocket(heads_[index].Socket);
  if (index + 1 != heads_.size()) heads_[index] = std::move(heads_.back());
  heads_.pop_back();
}

void THTTPServerThread::ExpireHeads() {
  const TClock::time_point now = TClock::now();
  const auto silence = std::chrono::milliseconds(server_.ReceiveTimeOut.load());
  const auto limit = std::chrono::milliseconds(server_.HeadTimeLimit.load());
  // A silent client, or one whose head trickles in past the limit, is closed with nothing sent.
  for (size_t i = heads_.size(); i-- > 0;)
    if (now - heads_[i].LastProgress >= silence || now - heads_[i].Accepted >= limit) RemoveHead(i, true);
}

bool THTTPServerThread::CloseOldestHead(const char* why) {
  if (heads_.empty()) return false;
  auto oldest = std::min_element(heads_.begin(), heads_.end(),
                                 [](const TWaitingHead& a, const TWaitingHead& b) { return a.Accepted < b.Accepted; });
  DiagLog(Format("Too many connexion -> close (requester:%s, %s)", oldest->RemoteAddress.c_str(), why));
  RemoveHead(static_cast<size_t>(oldest - heads_.begin()), true);
  return true;
}

void THTTPServerThread::HandOutReady(int listeningPort) {
  while (!ready_.empty() && !LimitReached()) {
    TWaitingHead next = std::move(ready_.front());
    ready_.pop_front();
    try {
      server_.HandOut(next.Socket, next.RemoteAddress, listeningPort, std::move(next.Received));
    } catch (const std::exception& e) {
      // No thread to be had (the 32-bit address space runs out first): this client is told
      // so, and the server goes on.
      DiagLog(Format("Could not serve a connection (requester:%s): %s", next.RemoteAddress.c_str(),
                     EscapedForLog(e.what(), 256).c_str()));
      AnswerUnavailable(next.Socket);
    }
  }
}
