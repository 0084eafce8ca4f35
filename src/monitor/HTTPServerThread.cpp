#include "monitor/HTTPServerThread.h"

#include <chrono>

#include "foundation/DiagLog.h"
#include "foundation/Exceptions.h"
#include "foundation/StrUtils.h"
#include "foundation/ThreadName.h"
#include "monitor/HTTPServer.h"

namespace {
constexpr int kAcceptWaitMs = 100;
}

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
  for (const TPending& p : queue_) CloseSocket(p.Socket);
  queue_.clear();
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

  bool handedOut = false;
  while (!terminated_) {
    server_.ReapFinishedThreads();
    const int maxConn = server_.MaxConn;
    const size_t backLog = static_cast<size_t>(std::max(server_.BackLogSize.load(), 1));
    auto limitReached = [&] { return maxConn > 0 && server_.ActiveConnectionCount() >= maxConn; };
    if (limitReached() && queue_.size() >= backLog) {
      // Further clients wait in the system's backlog until a connection ends.
      server_.WaitForFreeConnection(kAcceptWaitMs);
      continue;
    }
    bool shortage = false;
    while (queue_.size() < backLog) {
      std::string remote;
      int acceptError = 0;
      TSocketHandle s = AcceptConnection(listener_, remote, acceptError);
      if (s == kInvalidSocket) {
        if (acceptError == kSockWouldBlock) break;
        if (acceptError == kSockTryLater) {
          shortage = true;
          break;
        }
        throw Exception("Accept failed, Error #" + std::to_string(acceptError));
      }
      queue_.push_back({s, remote});
    }
    if (shortage && queue_.empty()) {
      // Out of descriptors: let connections end before accepting more.
      std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptWaitMs));
      continue;
    }
    if (queue_.empty() || limitReached()) {
      // Right after a hand-out one round passes without waiting. The listening socket stays
      // readable while connections wait in the backlog, so a full server waits for a
      // connection to end instead.
      if (!handedOut) {
        if (queue_.empty())
          WaitReadable(listener_, kAcceptWaitMs);
        else
          server_.WaitForFreeConnection(kAcceptWaitMs);
      }
      handedOut = false;
      continue;
    }
    TPending next = queue_.front();
    queue_.pop_front();
    if (limitReached()) {
      DiagLog(Format("Too many connexion -> close (requester:%s)", next.RemoteAddress.c_str()));
      CloseSocket(next.Socket);
      continue;
    }
    SetNonBlocking(next.Socket, true);
    server_.HandOut(next.Socket, next.RemoteAddress, listeningPort);
    handedOut = true;
  }
}
