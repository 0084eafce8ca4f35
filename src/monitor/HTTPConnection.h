// A connection thread of the server: serves one connection at a time, from its first complete
// request head to close.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "monitor/HTTPRequest.h"
#include "monitor/HTTPServer.h"
#include "monitor/Sockets.h"

class THTTPConnectionThread {
 public:
  explicit THTTPConnectionThread(THTTPServer& server);
  // Tells the thread to end, wakes it and waits for it.
  ~THTTPConnectionThread();

  // Wakes the thread with its next connection and the bytes already read from it (at least a
  // whole request head).
  void Give(TSocketHandle socket, const std::string& remoteAddress, const TConnectionSettings& settings,
            std::string received);
  void Terminate();
  bool Finished() const { return finished_; }

 private:
  enum class TServeEnd { Closed, StopThread };

  void Execute();
  TServeEnd Serve();
  bool ReceiveHeader(int waitBudgetMs, THTTPRequest& request);
  void ReceiveBody(THTTPRequest& request);
  void Send(const std::string& data);
  void UpdateInfo(int state, const THTTPRequest* request, int64_t replySize = 0);

  THTTPServer& server_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool hasConnection_ = false;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};

  // The connection being served.
  TSocketHandle socket_ = kInvalidSocket;
  std::string remoteAddress_;
  TConnectionSettings settings_;
  // Bytes read but not yet used: the rest of a header piece belongs to the body or the next request.
  std::string pending_;
  TRequestInProgress info_;

  std::thread thread_;
};
