#include "monitor/RealTimeServer.h"

#include "monitor/MonitorDocuments.h"
#include "monitor/MonitorImages.h"

namespace {
constexpr int kStaticCacheSeconds = 1800;
constexpr int kMaxServedConnections = 16;
}

TDMRealTimeServer::TDMRealTimeServer() : TIActivate(kActivationDelayMs, [this] { TIActivateTimer(); }) {
  HTTPServer.SetPort(kDefaultPort);
  HTTPServer.SetMultiThreaded(true);
  // Requests are served in milliseconds once their head is in: a few threads answer many
  // clients, and a crowd of slow ones cannot make a thread each.
  HTTPServer.MaxConn = kMaxServedConnections;
  HTTPServer.BackLogSize = 1024;
  HTTPServer.SetThreadPoolSize(2);
  HTTPServer.RegisterHandlerClass(std::make_unique<THandlerClassOf<TRealTimeQuery>>(
      [this] { return std::make_unique<TRealTimeQuery>(*this); }));
}

TDMRealTimeServer::~TDMRealTimeServer() {
  // No handler may run once the members it reads are gone.
  TIActivate.Shutdown();
  HTTPServer.SetActive(false);
}

void TDMRealTimeServer::SetMonitor(bool on, int port, int refreshSeconds) {
  std::lock_guard<std::mutex> lock(switchLock_);
  switchedOn_ = on;
  TIActivate.SetEnabled(false);
  if (on)
    TIActivate.SetEnabled(true);
  else
    HTTPServer.SetActive(false);
  HTTPServer.SetPort(port);
  refreshPeriod_ = refreshSeconds;
}

void TDMRealTimeServer::TIActivateTimer() {
  std::lock_guard<std::mutex> lock(switchLock_);
  TIActivate.SetEnabled(false);
  if (!switchedOn_) return;
  HTTPServer.SetActive(true);
}

void TDMRealTimeServer::SetCurrentRun(std::shared_ptr<IMonitoredRun> run) {
  std::lock_guard<std::mutex> lock(runLock_);
  currentRun_ = std::move(run);
}

std::shared_ptr<IMonitoredRun> TDMRealTimeServer::CurrentRun() const {
  std::lock_guard<std::mutex> lock(runLock_);
  return currentRun_;
}

void TRealTimeQuery::Execute(int& status, TContentData& content) {
  // The URL exactly as received: a query string or another spelling is an unknown path.
  const std::string& url = Request->URL;
  if (url == "/" || url == "/sampling.xml") {
    std::shared_ptr<IMonitoredRun> run = monitor_.CurrentRun();
    TMonitorView view = GatherMonitorView(run.get(), Now());
    if (url == "/")
      content.SetHTML(MonitorPage(view, monitor_.RefreshPeriod()));
    else
      content.SetXML(MonitorXML(view));
  } else if (url == "/style.css") {
    content.SetText("css", kMonitorStyleSheet);
    CacheDuration = kStaticCacheSeconds;
  } else if (url == "/grad.gif") {
    content.Data = GradientGif();
    content.ContentType = "image/gif";
    CacheDuration = kStaticCacheSeconds;
  } else if (url == "/playpause.png") {
    content.Data = PlayPausePng();
    content.ContentType = "image/png";
    CacheDuration = kStaticCacheSeconds;
  } else {
    status = 404;
  }
}
