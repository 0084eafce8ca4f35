/*
 * Runs the monitor's web server without a profiler until a signal or a time limit ends it.
 * Starting is asynchronous, so the code first waits for the server to become active, then for its
 * port, and only then announces the address. The signal handler and the waiting loop share one
 * atomic flag.
 */
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

#include "cli/CliApp.h"
#include "foundation/Exceptions.h"
#include "monitor/RealTimeServer.h"

namespace {

struct TMonitorDemoOptions {
  int port = TDMRealTimeServer::kDefaultPort;
  std::string bindIP = "127.0.0.1";
  int refresh = 2;
  int seconds = 0;
};

std::atomic<bool> gStopRequested{false};

// Does no more than set the flag, as little else is allowed in a signal handler; the loop notices
// within about 100 ms.
void RequestStop(int) { gStopRequested = true; }

// Serves the monitor with no run in progress: the "nothing" page, for trying it in a browser.
void ServeMonitorDemo(const TMonitorDemoOptions& options) {
  TDMRealTimeServer monitor;
  monitor.HTTPServer.SetBindIP(options.bindIP);
  monitor.SetMonitor(true, options.port, options.refresh);
  // The server starts when the activation timer fires.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!monitor.HTTPServer.Active() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Gives the port to announce, which --port 0 leaves open until now; a result of 0 is taken as a
  // failure to listen.
  int port = monitor.HTTPServer.WaitUntilListening(2000);
  if (port == 0)
    throw Exception("Cannot listen on " + options.bindIP + ":" + std::to_string(options.port));
  std::printf("Monitor listening on http://%s:%d/ (Ctrl+C stops it)\n", options.bindIP.c_str(), port);
  // Flushed so that a script reading through a pipe sees the address while the server runs.
  std::fflush(stdout);

  // Cleared before the handlers go in, so that a Ctrl+C right after them is not lost.
  gStopRequested = false;
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
  // With seconds at 0 the end time has already passed, so it is tested only for other values.
  while (!gStopRequested && (options.seconds == 0 || std::chrono::steady_clock::now() < end))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

}  // namespace

void RegisterMonitorDemoCommand(CLI::App& app) {
  auto options = std::make_shared<TMonitorDemoOptions>();
  CLI::App* cmd = app.add_subcommand("monitor-demo", "Serve the real-time monitor with no run in progress");
  cmd->add_option("--port", options->port, "TCP port; 0 lets the system choose")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535));
  cmd->add_option("--bind", options->bindIP, "IPv4 address to listen on")->capture_default_str();
  cmd->add_option("--refresh", options->refresh, "Refresh period of the page, in seconds")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600));
  cmd->add_option("--seconds", options->seconds, "Stop after this many seconds (0: when interrupted)")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  cmd->callback([options] { ServeMonitorDemo(*options); });
}
