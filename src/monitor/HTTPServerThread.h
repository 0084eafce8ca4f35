// The accepting thread of a server: the listening socket and the queue of accepted sockets.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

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
  struct TPending {
    TSocketHandle Socket;
    std::string RemoteAddress;
  };

  void Execute();
  void Run();
  void SetListening(int port);

  THTTPServer& server_;
  const std::string bindIP_;
  const int port_;
  TSocketHandle listener_ = kInvalidSocket;
  std::deque<TPending> queue_;
  std::atomic<bool> terminated_{false};

  mutable std::mutex startLock_;
  mutable std::condition_variable started_;
  bool startDone_ = false;
  int listeningPort_ = 0;

  std::thread thread_;
};
