// THTTPServer: a small HTTP server over TCP for the real-time monitor.
//
// Threading model: one accepting thread per active server accepts connections and reads
// their request heads, all sockets at once (a client that trickles its head costs a socket,
// not a thread); at most MaxWaitingHeads wait so, each closed when silent for
// ReceiveTimeOut or still incomplete after HeadTimeLimit. A connection whose head is complete
// goes to a connection thread: an idle one from the pool, or a new extra thread. A
// connection thread serves its connection to close (several requests with keep-alive) and
// then rejoins the pool, or ends when the pool already holds ThreadPoolSize threads. MaxConn
// (0: no limit) bounds the connections served at once; the others wait with their complete
// heads. BackLogSize bounds the listen backlog. Every wait is bounded, so a thread told to
// end notices within about 100 ms. Worker threads never show messages: they log through
// DiagLog.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "monitor/HTTPReply.h"
#include "monitor/QueryHandler.h"
#include "monitor/Sockets.h"

class THTTPServerThread;
class THTTPConnectionThread;

enum class TThreadPriority { Idle, Lowest, Lower, Normal, Higher, Highest, TimeCritical };

// One connection being served, for statistics and live display.
struct TRequestInProgress {
  std::string RemoteAddress;
  int State = 0;  // 0 connected, 1 header received, 2 body received, 3 reply built
  std::string Method, URL;
  int64_t ContentLength = 0, Received = 0, ReplySize = 0;
};

struct THTTPServerStats {
  int64_t Requests = 0;
  int64_t BytesSent = 0;
  std::map<int, int64_t> ByStatus;
};

// What a connection thread is given with each connection.
struct TConnectionSettings {
  int ReceiveTimeOut = 2000;
  // However the bytes trickle in, a head must be complete within this time.
  int HeadTimeLimit = 10000;
  int SendTimeOut = 10000;
  bool AllowKeepAlive = false;
  std::string ServerName;
  std::string AllowCORS;
  int Port = 0;
  int CacheDuration = 0;
};

class THTTPServer {
 public:
  using TRunner = std::function<void(const std::function<void()>&)>;

  THTTPServer();
  ~THTTPServer();
  THTTPServer(const THTTPServer&) = delete;
  THTTPServer& operator=(const THTTPServer&) = delete;

  bool Active() const { return active_; }
  // True starts the server (restarting it when it runs); false stops it.
  void SetActive(bool active);
  int Port() const;
  // Restarts a running server on the new port.
  void SetPort(int port);
  std::string BindIP() const;
  void SetBindIP(const std::string& ip);
  bool MultiThreaded() const;
  void SetMultiThreaded(bool multiThreaded);
  // Stops the server if it runs, replaces the idle threads, and restores Active.
  void SetThreadPoolSize(int size);
  int ThreadPoolSize() const;

  // Plain settings, read when a connection is handed out. The texts are set while the
  // server is inactive.
  std::string ServerName;
  std::string AllowCORS;
  std::atomic<int> MaxConn{0};
  std::atomic<int> BackLogSize{50};
  std::atomic<int> MaxWaitingHeads{1024};
  std::atomic<int> HeadTimeLimit{10000};  // ms
  std::atomic<int> ReceiveTimeOut{2000};  // ms
  std::atomic<int> SendTimeOut{10000};    // ms
  std::atomic<bool> AllowKeepAlive{false};
  // Kept for the settings' sake: the standard threads run at normal priority.
  TThreadPriority ServerPriority = TThreadPriority::Normal;
  TThreadPriority ConnThreadPriority = TThreadPriority::Normal;

  void RegisterHandlerClass(std::unique_ptr<TQueryHandlerClass> handlerClass);
  template <class T>
  void RegisterHandlerClass() {
    RegisterHandlerClass(std::make_unique<THandlerClassOf<T>>());
  }
  // Without MultiThreaded, handler calls go through this runner (the GUI passes them to its
  // main thread); when none is set they run one at a time on the connection threads.
  void SetMainThreadRunner(TRunner runner);

  // Waits until the accepting thread listens or has failed (bounded by timeoutMs); the port in
  // use, or 0 when the server is not listening.
  int WaitUntilListening(int timeoutMs) const;
  std::vector<TRequestInProgress> RequestsInProgress() const;
  THTTPServerStats Stats() const;
  // Connection threads alive (idle, serving or not yet reaped).
  int ConnectionThreadCount() const;

 private:
  friend class THTTPServerThread;
  friend class THTTPConnectionThread;

  void Start();
  void Stop();
  void StopIfActive(bool& wasActive);
  void ReapFinishedThreads();
  // Hands a connection with its request head (and whatever followed it) to an idle or new
  // connection thread. Throws when no thread can be made.
  void HandOut(TSocketHandle socket, const std::string& remoteAddress, int listeningPort, std::string received);
  int ActiveConnectionCount() const;
  // Called by a connection thread after a connection; false: the thread must end.
  bool ReturnToPool(THTTPConnectionThread* thread, bool keepThread);
  TConnectionSettings SettingsSnapshot(int listeningPort) const;
  TDispatchSettings DispatchSettings() const;
  void CountRequest(int status, int64_t replySize);
  void SetRequestInfo(THTTPConnectionThread* thread, const TRequestInProgress* info);

  // Held by starting, stopping and the settings that restart the server.
  mutable std::mutex lifecycleLock_;
  mutable std::mutex settingsLock_;
  int port_ = 80;
  std::string bindIP_ = "0.0.0.0";
  bool multiThreaded_ = false;
  int threadPoolSize_ = 0;
  TRunner mainThreadRunner_;
  mutable std::mutex serialHandlers_;

  std::atomic<bool> active_{false};
  std::unique_ptr<THTTPServerThread> serverThread_;
  THandlerRegistry handlers_;

  // Lock order: pool, then active connections; requests in progress alone; threads alone.
  mutable std::mutex poolLock_;
  std::vector<THTTPConnectionThread*> pool_;
  mutable std::mutex activeLock_;
  std::vector<THTTPConnectionThread*> activeConnections_;
  std::condition_variable activeChanged_;
  mutable std::mutex threadsLock_;
  std::list<std::unique_ptr<THTTPConnectionThread>> threads_;
  mutable std::mutex requestsLock_;
  std::map<THTTPConnectionThread*, TRequestInProgress> requests_;
  mutable std::mutex statsLock_;
  THTTPServerStats stats_;
};
