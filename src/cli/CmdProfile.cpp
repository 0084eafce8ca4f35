#include <charconv>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "cli/CliApp.h"
#include "cli/ResultsReport.h"
#include "engine/MonitoredProfiler.h"
#include "engine/ProcessList.h"
#include "engine/Profiler.h"
#include "engine/ProfilingRun.h"
#include "foundation/CommandLineArguments.h"
#include "foundation/DateTime.h"
#include "foundation/Exceptions.h"
#include "foundation/FileSystem.h"
#include "foundation/SafeSave.h"
#include "foundation/StrUtils.h"
#include "monitor/RealTimeServer.h"
#include "project/RunState.h"

namespace {

struct TProfileOptions {
  std::vector<std::string> command;  // the executable, then its arguments
  std::string attach;                // a running process's id or name, instead of a command
  std::string output;
  TRunSettings settings;
  std::string start = "immediate";
  int monitorPort = -1;  // -1: no monitor
  std::string monitorBind = "127.0.0.1";
  int top = 15;
  bool failOnProgramError = false;
  bool noStacks = false;
};

// "immediate", "startup", "after:SECONDS" or "command" into the start delay and the pause.
void ApplyStartCondition(const std::string& start, TRunSettings& settings) {
  if (start == "immediate") {
    settings.StartDelay = TRunSettings::kStartAtProcessCreation;
  } else if (start == "startup") {
    settings.StartDelay = TRunSettings::kStartAtFirstTick;
  } else if (start == "command") {
    settings.StartDelay = TRunSettings::kStartAtFirstTick;
    settings.StartPaused = true;
  } else if (StartsText("after:", start)) {
    std::string_view number = std::string_view(start).substr(6);
    int seconds = -1;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), seconds);
    if (error != std::errc() || end != number.data() + number.size() || seconds < 0)
      throw CLI::ValidationError("--start", "after: takes a number of seconds, e.g. after:5");
    settings.StartDelay = seconds;
  } else {
    throw CLI::ValidationError("--start", "one of immediate, startup, after:SECONDS, command");
  }
}

// The status and sample count on standard error: in place on a terminal, else a line every
// few seconds.
class TProgressLine {
 public:
  // A share only of a collection window: a run until the program ends has none to show.
  void Show(const std::string& status, std::optional<double> windowShare, int32_t samples) {
    auto now = std::chrono::steady_clock::now();
    bool terminal = StandardErrorIsTerminal();
    if (!terminal && now - last_ < std::chrono::seconds(5) && status == lastStatus_) return;
    last_ = now;
    lastStatus_ = status;
    std::string text = ProgressLine(status, samples, windowShare);
    std::fprintf(stderr, terminal ? "\r%-60s" : "%s\n", text.c_str());
    std::fflush(stderr);
    shown_ = terminal;
  }
  void Finish() {
    if (shown_) std::fprintf(stderr, "\n");
  }

 private:
  std::chrono::steady_clock::time_point last_{};
  std::string lastStatus_;
  bool shown_ = false;
};

// Set by Ctrl+C during an attached run: the run lets the program go, then saves as usual.
volatile std::sig_atomic_t interrupted = 0;
constexpr int kInterruptPollMs = 50;
void NoteInterrupt(int) { interrupted = 1; }

// Ctrl+C for as long as it lives.
class TInterruptStop {
 public:
  TInterruptStop() {
    interrupted = 0;
    previous_ = std::signal(SIGINT, NoteInterrupt);
  }
  ~TInterruptStop() { std::signal(SIGINT, previous_); }
  TInterruptStop(const TInterruptStop&) = delete;
  TInterruptStop& operator=(const TInterruptStop&) = delete;

 private:
  void (*previous_)(int) = SIG_DFL;
};

// The executable's path of a running process, or its name when the system does not tell.
std::string AttachedExePath(const std::vector<TProcessEntry>& processes, uint32_t processId) {
  for (const TProcessEntry& process : processes)
    if (process.Id == processId) return process.Path.empty() ? process.Name : process.Path;
  return {};
}

// The run on a thread of its own, so that this one takes Ctrl+C at once: an attached program
// is let go before Tarvix ends.
std::unique_ptr<TProfiler> RunToItsEnd(std::unique_ptr<TProfiler> profiler) {
  TProfilingRun run(std::move(profiler));
  run.Begin();
  while (!run.Wait(kInterruptPollMs)) {
    if (interrupted) {
      interrupted = 0;
      run.RequestStop();
    }
  }
  if (std::string error = run.Error(); !error.empty()) throw Exception(error);
  return run.TakeProfiler();
}

// Runs, saves and reports; true when the program failed (an exit code other than 0, or a crash).
bool Profile(const TProfileOptions& options) {
  auto profiler = std::make_unique<TProfiler>();
  profiler->Settings() = options.settings;
  std::string exe;
  std::optional<TInterruptStop> interruptStop;
  if (!options.attach.empty()) {
    std::vector<TProcessEntry> processes = AttachableProcesses();
    profiler->AttachProcessId = FindAttachTarget(processes, options.attach);
    exe = AttachedExePath(processes, profiler->AttachProcessId);
    profiler->FileName = exe;
    // Ctrl+C must not end Tarvix with the program still stopped under it.
    interruptStop.emplace();
  } else {
    exe = options.command.front();
    if (!FileExists(exe)) throw Exception(MissingApplicationMessage(exe));
    profiler->FileName = exe;
    // The program reads back exactly the arguments given after it, as in an unattended run.
    profiler->Parameters = JoinArguments({options.command.begin() + 1, options.command.end()});
  }
  const std::string attachedName =
      profiler->AttachProcessId ? Format("process %u", static_cast<unsigned>(profiler->AttachProcessId)) : "";
  ApplyStartCondition(options.start, profiler->Settings());
  profiler->MonitorEnabled = options.monitorPort >= 0;
  // Declared after the profiler, so it stops serving before the profiler goes.
  std::unique_ptr<TDMRealTimeServer> monitor;
  if (profiler->MonitorEnabled) {
    monitor = std::make_unique<TDMRealTimeServer>();
    monitor->HTTPServer.SetBindIP(options.monitorBind);
    monitor->SetMonitor(true, options.monitorPort, profiler->MonitorRefresh);
    monitor->SetCurrentRun(std::make_shared<TMonitoredProfiler>(*profiler));
    std::fprintf(stderr, "Monitor on http://%s:%d/\n", options.monitorBind.c_str(), options.monitorPort);
  }

  TProgressLine progressLine;
  profiler->OnProgress = [&](TProfiler& p, const std::string& status, float progress) {
    bool window = p.CollectLength > 0 && status != kRunEndedStatus;
    progressLine.Show(status, window ? std::optional<double>(progress) : std::nullopt, p.TotalProfilingSamples);
  };
  // A process whose executable is not known still gets results, in the working folder.
  const std::string resultsBase = exe.empty() ? Format("Process%u", static_cast<unsigned>(profiler->AttachProcessId)) : exe;
  std::string resultsFile =
      options.output.empty() ? resultsBase + FormatDateTime("_yyyy.mm.dd_hh.nn.ss", Now()) + ".txr" : options.output;
  // A whole run must not be profiled for nothing: a name that cannot be written is refused now.
  if (!options.output.empty()) CheckSavable(resultsFile);
  profiler = RunToItsEnd(std::move(profiler));
  progressLine.Finish();
  if (monitor) monitor->SetCurrentRun(nullptr);
  if (!profiler->StartError.empty()) {
    if (profiler->AttachProcessId)
      throw Exception(Format("Could not attach to %s: %s", attachedName.c_str(), profiler->StartError.c_str()));
    throw Exception(Format("Could not start \"%s\": %s", exe.c_str(), profiler->StartError.c_str()));
  }
  // A name made up here must not replace another run's results (two runs in one second).
  if (options.output.empty()) resultsFile = UnusedFileName(resultsFile);
  try {
    profiler->SaveToFile(resultsFile);
  } catch (const Exception& e) {
    // The folder may have gone or the disk filled during the run: the samples go elsewhere.
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    resultsFile = SaveToFirstPossible(FallbackSaveNames(resultsFile, resultsBase),
                                      [&](const std::string& name) { profiler->SaveToFile(name); });
  }
  std::printf("Results saved to %s\n", resultsFile.c_str());
  if (profiler->AttachProcessId && profiler->ProgramEnd.Kind == TProgramEnd::TKind::Unknown)
    std::printf("Detached from %s: the program runs on.\n", attachedName.c_str());
  if (std::string end = DescribeProgramEnd(profiler->ProgramEnd); !end.empty()) std::printf("%s\n", end.c_str());
  const bool failed = profiler->ProgramEnd.Failed();
  if (profiler->TotalProfilingSamples == 0) {
    std::printf("No profiling samples were collected\n");
    return failed;
  }
  if (!profiler->HasTD32 && !profiler->HasMAP && !profiler->HasJDBG)
    std::printf("Neither TD32, MAP nor JDB information were found,\r\nonly rough profiling data was gathered.\n");
  TReportOptions report;
  report.depth = "procedures";
  report.top = options.top;
  PrintReport(*profiler, report);
  return failed;
}

}  // namespace

void RegisterProfileCommand(CLI::App& app) {
  auto options = std::make_shared<TProfileOptions>();
  // The console records whole stacks unless told not to.
  options->settings.StackDepth = TRunSettings::kDefaultStackDepth;
  CLI::App* cmd = app.add_subcommand("profile", "Run a program under the profiler and save its results (.txr)");
  cmd->add_option("-o,--output", options->output, "Results file (default: beside the program, time-stamped)");
  cmd->add_option("--frequency", options->settings.Frequency, "Samples per second")
      ->check(CLI::Range(TRunSettings::kMinFrequency, TRunSettings::kMaxFrequency));
  cmd->add_option("--start", options->start, "When sampling starts: immediate, startup, after:SECONDS or command");
  cmd->add_option("--collect", options->settings.CollectLength, "Stop sampling after this many seconds (0: at the program's end)")
      ->check(CLI::NonNegativeNumber);
  cmd->add_flag("--auto-terminate", options->settings.AutoTerminate, "Close the program when the collection time is over");
  cmd->add_flag("--monte-carlo", options->settings.MonteCarlo, "Sample a random thread each time");
  cmd->add_flag("--all-threads", options->settings.AllThreads,
                "Sample every thread at each tick; a thread that has not run since its last sample is marked waiting");
  cmd->add_flag("--ignore-system-callers", options->settings.IgnoreSystemCallers, "Leave the System unit out of the callers");
  cmd->add_flag("--ignore-idle", options->settings.IgnoreApplicationIdle, "Drop system samples called from TApplication.Idle");
  cmd->add_option("--affinity", options->settings.ProfilerAffinity, "Processor mask for Tarvix itself");
  cmd->add_option("--app-affinity", options->settings.ApplicationAffinity, "Processor mask for the program");
  cmd->add_option("--process-cpu", options->settings.ProcessCPUThreshold, "Sample only while the program uses this CPU percentage")
      ->check(CLI::Range(0, TRunSettings::kMaxCPUThreshold));
  cmd->add_option("--system-cpu", options->settings.SystemCPUThreshold, "Sample only while the system uses this CPU percentage")
      ->check(CLI::Range(0, TRunSettings::kMaxCPUThreshold));
  cmd->add_option("--monitor", options->monitorPort, "Serve the real-time monitor on this TCP port during the run")
      ->check(CLI::Range(0, 65535));
  cmd->add_option("--monitor-refresh", options->settings.MonitorRefresh, "The monitor's refresh period, in seconds")
      ->capture_default_str()
      ->check(CLI::Range(TRunSettings::kMinMonitorRefresh, TRunSettings::kMaxMonitorRefresh));
  cmd->add_option("--monitor-bind", options->monitorBind, "IPv4 address the monitor listens on")->capture_default_str();
  cmd->add_option("--top", options->top, "Procedures listed at the end")->capture_default_str();
  cmd->add_flag("--no-stacks", options->noStacks,
                "Record only each sample's place and one caller, not its whole call stack (the results of older versions)");
  cmd->add_option("--stack-depth", options->settings.StackDepth, "The most frames of a call stack recorded")
      ->capture_default_str()
      ->check(CLI::Range(1, TRunSettings::kMaxStackDepth));
  cmd->add_flag("--fail-on-program-error", options->failOnProgramError,
                "Exit with code 4 when the program crashed or ended with an exit code other than 0");
  // The program and everything after it, its own options included, belong to the program.
  cmd->prefix_command();
  cmd->add_option("--attach", options->attach,
                  "Profile a running process, by id or executable name, and leave it running at the end");
  cmd->footer("Usage: tarvix-cli profile [OPTIONS] PROGRAM [ARGUMENTS...]\n"
              "       tarvix-cli profile [OPTIONS] --attach PID|NAME");
  cmd->callback([options, cmd] {
    options->command = cmd->remaining();
    if (options->noStacks) options->settings.StackDepth = 0;
    if (!options->attach.empty() && !options->command.empty())
      throw CLI::ValidationError("--attach", "a running process or a program to start, not both");
    if (options->attach.empty() && options->command.empty()) throw CLI::RequiredError("PROGRAM");
    if (Profile(*options) && options->failOnProgramError) throw TExitWith{kExitProgramFailed};
  });
}
