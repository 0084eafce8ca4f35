// The accepting thread of a server: the listening socket, and the connections whose request
// head is still arriving. Heads are read here, all at once, so that a client sending slowly
// holds a socket and a few bytes but never a thread; a connection goes to a connection
// thread only with its head complete.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/Sockets.h"

class THTTPServer;

class THTTPServerThread {
 public:
  THTTPServerThread(THTTPServer& server, std::string bindIP, int port);
  // Tells the thread to end and waits for it.
  ~THTTPServerThread();

  // Waits until the socket listens or the thread has failed; the port in use, or 0.
  int WaitUntilListening(int timeoutMs) const;

 private:
  using TClock = std::chrono::steady_clock;
  struct TWaitingHead {
    TSocketHandle Socket;
    std::string RemoteAddress;
    std::string Received;
    TClock::time_point Accepted, LastProgress;
  };

  void Execute();
  void Run();
  void SetListening(int port);
  void AcceptPending();
  // Reads what arrived for heads_[index]; moves it to ready_ once its head is complete, or
  // closes it when it is garbled, too long or gone.
  void ReadHead(size_t index);
  void RemoveHead(size_t index, bool close);
  void ExpireHeads();
  // Closes the head that has waited longest, to make room; false when none waits.
  bool CloseOldestHead(const char* why);
  void HandOutReady(int listeningPort);
  bool LimitReached() const;

  THTTPServer& server_;
  const std::string bindIP_;
  const int port_;
  TSocketHandle listener_ = kInvalidSocket;
  std::vector<TWaitingHead> heads_;
  // Complete heads waiting for a connection thread, oldest first.
  std::deque<TWaitingHead> ready_;
  std::atomic<bool> terminated_{false};

  mutable std::mutex startLock_;
  mutable std::condition_variable started_;
  bool startDone_ = false;
  int listeningPort_ = 0;

  std::thread thread_;
};
