// The real-time monitor: an HTTP server answering with the hottest addresses of the newest
// batch of the run in progress, as a page, an XML document, a style sheet and two images.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>

#include "monitor/ActivationTimer.h"
#include "monitor/HTTPServer.h"
#include "monitor/MonitoredRun.h"
#include "monitor/QueryHandler.h"

class TDMRealTimeServer {
 public:
  static constexpr int kDefaultPort = 880;
  static constexpr int kActivationDelayMs = 250;

  TDMRealTimeServer();
  ~TDMRealTimeServer();

  // Switches the monitor on (the server starts 250 ms after the last call) or off (at once),
  // sets the port (restarting a running server) and stores the refresh period in seconds.
  void SetMonitor(bool on, int port, int refreshSeconds);
  int RefreshPeriod() const { return refreshPeriod_; }

  // The run in progress, or null; a request keeps the run it read alive until it is done.
  void SetCurrentRun(std::shared_ptr<IMonitoredRun> run);
  std::shared_ptr<IMonitoredRun> CurrentRun() const;

  THTTPServer HTTPServer;
  TActivationTimer TIActivate;

 private:
  void TIActivateTimer();

  // Orders switching against the timer's activation, so that a late tick cannot start a
  // server that was switched off meanwhile.
  std::mutex switchLock_;
  bool switchedOn_ = false;
  std::atomic<int> refreshPeriod_{2};
  mutable std::mutex runLock_;
  std::shared_ptr<IMonitoredRun> currentRun_;
};

// Answers every request of the monitor's server.
class TRealTimeQuery : public TQueryHandler {
 public:
  explicit TRealTimeQuery(TDMRealTimeServer& monitor) : monitor_(monitor) {}
  const char* ClassName() const override { return "TRealTimeQuery"; }
  static bool AcceptsExtension(std::string_view) { return true; }
  void Execute(int& status, TContentData& content) override;

 private:
  TDMRealTimeServer& monitor_;
};
