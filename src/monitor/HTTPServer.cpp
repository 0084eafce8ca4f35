#include "monitor/HTTPServer.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "monitor/HTTPConnection.h"
#include "monitor/HTTPServerThread.h"

namespace {
// How long starting waits for the accepting thread to listen (binding is immediate).
constexpr int kStartWaitMs = 2000;
}

THTTPServer::THTTPServer() = default;

THTTPServer::~THTTPServer() {
  std::lock_guard<std::mutex> lifecycle(lifecycleLock_);
  Stop();
  std::vector<THTTPConnectionThread*> idle;
  {
    std::lock_guard<std::mutex> lock(poolLock_);
    idle.swap(pool_);
  }
  for (THTTPConnectionThread* t : idle) t->Terminate();
  std::lock_guard<std::mutex> lock(threadsLock_);
  threads_.clear();  // joins every thread
}

void THTTPServer::SetActive(bool active) {
  std::lock_guard<std::mutex> lifecycle(lifecycleLock_);
  if (active) {
    Stop();
    Start();
  } else {
    Stop();
  }
}

void THTTPServer::Start() {
  std::string bindIP;
  int port;
  {
    std::lock_guard<std::mutex> lock(settingsLock_);
    bindIP = bindIP_;
    port = port_;
  }
  serverThread_ = std::make_unique<THTTPServerThread>(*this, bindIP, port);
  // Instead of sleeping and hoping, wait until the socket listens (or binding failed).
  serverThread_->WaitUntilListening(kStartWaitMs);
  active_ = true;
}

void THTTPServer::Stop() {
  if (!serverThread_) {
    active_ = false;
    return;
  }
  serverThread_.reset();  // ends the accepting thread; the queued sockets are closed
  {
    std::unique_lock<std::mutex> lock(activeLock_);
    for (THTTPConnectionThread* t : activeConnections_) t->Terminate();
    // Connection threads notice within one bounded wait; none outlives the server's lists.
    activeChanged_.wait(lock, [this] { return activeConnections_.empty(); });
  }
  ReapFinishedThreads();
  active_ = false;
}

void THTTPServer::StopIfActive(bool& wasActive) {
  wasActive = active_;
  if (wasActive) Stop();
}

int THTTPServer::Port() const {
  std::lock_guard<std::mutex> lock(settingsLock_);
  return port_;
}

void THTTPServer::SetPort(int port) {
  std::lock_guard<std::mutex> lifecycle(lifecycleLock_);
  bool wasActive;
  StopIfActive(wasActive);
  {
    std::lock_guard<std::mutex> lock(settingsLock_);
    port_ = port;
  }
  if (wasActive) Start();
}

std::string THTTPServer::BindIP() const {
  std::lock_guard<std::mutex> lock(settingsLock_);
  return bindIP_;
}

void THTTPServer::SetBindIP(const std::string& ip) {
  std::lock_guard<std::mutex> lifecycle(lifecycleLock_);
  bool wasActive;
  StopIfActive(wasActive);
  {
    std::lock_guard<std::mutex> lock(settingsLock_);
    bindIP_ = ip;
  }
  if (wasActive) Start();
}

bool THTTPServer::MultiThreaded() const {
  std::lock_guard<std::mutex> lock(settingsLock_);
  return multiThreaded_;
}

void THTTPServer::SetMultiThreaded(bool multiThreaded) {
  std::lock_guard<std::mutex> lifecycle(lifecycleLock_);
  bool wasActive;
  StopIfActive(wasActive);
  {
    std::lock_guard<std::mutex> lock(settingsLock_);
    multiThreaded_ = multiThreaded;
  }
  if (wasActive) Start();
}

int THTTPServer::ThreadPoolSize() const {
  std::lock_guard<std::mutex> lock(settingsLock_);
  return threadPoolSize_;
}

void THTTPServer::SetThreadPoolSize(int size) {
  std::lock_guard<std::mutex> lifecycle(lifecycleLock_);
  size = std::max(size, 0);
  bool wasActive;
  StopIfActive(wasActive);
  std::vector<THTTPConnectionThread*> old;
  {
    std::lock_guard<std::mutex> lock(poolLock_);
    old.swap(pool_);
  }
  for (THTTPConnectionThread* t : old) t->Terminate();
  {
    std::lock_guard<std::mutex> lock(threadsLock_);
    threads_.remove_if([&](const std::unique_ptr<THTTPConnectionThread>& t) {
      return std::find(old.begin(), old.end(), t.get()) != old.end();
    });
  }
  {
    std::lock_guard<std::mutex> lock(settingsLock_);
    threadPoolSize_ = size;
  }
  for (int i = 0; i < size; ++i) {
    auto thread = std::make_unique<THTTPConnectionThread>(*this);
    {
      std::lock_guard<std::mutex> lock(poolLock_);
      pool_.push_back(thread.get());
    }
    std::lock_guard<std::mutex> lock(threadsLock_);
    threads_.push_back(std::move(thread));
  }
  if (wasActive) Start();
}

void THTTPServer::RegisterHandlerClass(std::unique_ptr<TQueryHandlerClass> handlerClass) {
  const TQueryHandlerClass& registered = *handlerClass;
  handlers_.Register(std::move(handlerClass));
  registered.Registered(*this);
}

void THTTPServer::SetMainThreadRunner(TRunner runner) {
  std::lock_guard<std::mutex> lock(settingsLock_);
  mainThreadRunner_ = std::move(runner);
}

int THTTPServer::WaitUntilListening(int timeoutMs) const {
  std::lock_guard<std::mutex> lifecycle(lifecycleLock_);
  return serverThread_ ? serverThread_->WaitUntilListening(timeoutMs) : 0;
}

std::vector<TRequestInProgress> THTTPServer::RequestsInProgress() const {
  std::lock_guard<std::mutex> lock(requestsLock_);
  std::vector<TRequestInProgress> result;
  for (const auto& [thread, info] : requests_) result.push_back(info);
  return result;
}

THTTPServerStats THTTPServer::Stats() const {
  std::lock_guard<std::mutex> lock(statsLock_);
  return stats_;
}

int THTTPServer::ConnectionThreadCount() const {
  std::lock_guard<std::mutex> lock(threadsLock_);
  return static_cast<int>(std::count_if(threads_.begin(), threads_.end(),
                                        [](const auto& t) { return !t->Finished(); }));
}

void THTTPServer::ReapFinishedThreads() {
  std::list<std::unique_ptr<THTTPConnectionThread>> done;
  {
    std::lock_guard<std::mutex> lock(threadsLock_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      auto next = std::next(it);
      if ((*it)->Finished()) done.splice(done.end(), threads_, it);
      it = next;
    }
  }
  done.clear();  // joins outside the lock
}

int THTTPServer::ActiveConnectionCount() const {
  std::lock_guard<std::mutex> lock(activeLock_);
  return static_cast<int>(activeConnections_.size());
}

void THTTPServer::HandOut(TSocketHandle socket, const std::string& remoteAddress, int listeningPort,
                          std::string received) {
  THTTPConnectionThread* thread = nullptr;
  {
    std::lock_guard<std::mutex> lock(poolLock_);
    if (!pool_.empty()) {
      thread = pool_.back();
      pool_.pop_back();
    }
  }
  if (!thread) {
    auto extra = std::make_unique<THTTPConnectionThread>(*this);
    thread = extra.get();
    std::lock_guard<std::mutex> lock(threadsLock_);
    threads_.push_back(std::move(extra));
  }
  {
    std::lock_guard<std::mutex> lock(activeLock_);
    activeConnections_.push_back(thread);
  }
  thread->Give(socket, remoteAddress, SettingsSnapshot(listeningPort), std::move(received));
}

bool THTTPServer::ReturnToPool(THTTPConnectionThread* thread, bool keepThread) {
  std::lock_guard<std::mutex> poolGuard(poolLock_);
  {
    std::lock_guard<std::mutex> lock(activeLock_);
    activeConnections_.erase(std::remove(activeConnections_.begin(), activeConnections_.end(), thread),
                             activeConnections_.end());
    activeChanged_.notify_all();
  }
  if (!keepThread || static_cast<int>(pool_.size()) >= ThreadPoolSize()) return false;
  pool_.push_back(thread);
  return true;
}

TConnectionSettings THTTPServer::SettingsSnapshot(int listeningPort) const {
  TConnectionSettings s;
  s.ReceiveTimeOut = ReceiveTimeOut;
  s.HeadTimeLimit = HeadTimeLimit;
  s.SendTimeOut = SendTimeOut;
  s.AllowKeepAlive = AllowKeepAlive;
  s.ServerName = ServerName;
  s.AllowCORS = AllowCORS;
  s.Port = listeningPort;
  return s;
}

TDispatchSettings THTTPServer::DispatchSettings() const {
  TDispatchSettings d;
  std::lock_guard<std::mutex> lock(settingsLock_);
  if (!multiThreaded_) {
    if (mainThreadRunner_)
      d.RunHandler = mainThreadRunner_;
    else
      d.RunHandler = [this](const std::function<void()>& call) {
        std::lock_guard<std::mutex> serial(serialHandlers_);
        call();
      };
  }
  return d;
}

void THTTPServer::CountRequest(int status, int64_t replySize) {
  std::lock_guard<std::mutex> lock(statsLock_);
  ++stats_.Requests;
  stats_.BytesSent += replySize;
  ++stats_.ByStatus[status];
}

void THTTPServer::SetRequestInfo(THTTPConnectionThread* thread, const TRequestInProgress* info) {
  std::lock_guard<std::mutex> lock(requestsLock_);
  if (info)
    requests_[thread] = *info;
  else
    requests_.erase(thread);
}
