// The main window's profiling runs: the page turned into a profiler, the run with the window
// kept responsive, its progress in the status bar and the tray, pause and stop, and the
// results page at the end.
#include <windows.h>
#include <commctrl.h>

#include <optional>

#include "engine/MonitoredProfiler.h"
#include "engine/Profiler.h"
#include "engine/ProfilingRun.h"
#include "foundation/DateTime.h"
#include "foundation/Exceptions.h"
#include "foundation/FileSystem.h"
#include "foundation/Messages.h"
#include "foundation/SafeSave.h"
#include "foundation/Win32Text.h"
#include "project/CommandLine.h"
#include "project/RunState.h"
#include "ui/Controls.h"
#include "ui/MainForm.h"

namespace {

// Names the hot key within this window; registering and unregistering must use the same number.
constexpr int kPauseHotKey = 1;

// Kernel and user time of the calling thread, in ms.
int64_t ThreadCPUTime() {
  FILETIME created, exited, kernel, user;
  // A failed query counts as no time used.
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  auto ticks = [](const FILETIME& t) {
    // The two 32-bit halves are joined into one 64-bit count. The high half is widened before the
    // shift, since shifting a 32-bit value by 32 is undefined.
    return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  };
  // File times count units of 100 ns, so 10000 make a millisecond: 150000 kernel and 50000 user
  // units give 20 ms.
  return (ticks(kernel) + ticks(user)) / 10000;
}

}  // namespace

void TMainForm::SetStatus(TStatusPanel panel, const std::string& text, TAlignment alignment) {
  // The status bar centres what follows one tab and right-aligns what follows two.
  const char* tabs = alignment == TAlignment::Centred ? "\t" : alignment == TAlignment::Right ? "\t\t" : "";
  std::wstring wide = ToWide(tabs + text);
  // SendMessageW returns after the control has handled the text, so the local string lasts long
  // enough; a posted message would find it gone.
  SendMessageW(statusBar_, SB_SETTEXTW, panel, reinterpret_cast<LPARAM>(wide.c_str()));
}

void TMainForm::ShowSampleCount(int32_t samples, int64_t profilerCPUTime) {
  SetStatus(spSamples, SampleCountText(samples), TAlignment::Centred);
  statusHint_ = SampleCountHint(samples, profilerCPUTime);
  hints_->Set(statusBar_, statusHint_);
}

// Shows the latest report of the run's thread. It runs on the window's thread, for a posted
// message or directly from RunEnded, and shows just the newest state however many reports came in
// between.
void TMainForm::ShowRunProgress() {
  // Cleared before the report is copied. A report that arrives after the copy then posts a new
  // message; cleared afterwards, it could go unseen until the next one.
  runProgressPosted_ = false;
  TRunProgress progress;
  {
    // The lock covers the copy alone, so the run's thread does not wait while the controls are
    // updated.
    std::lock_guard guard(runProgressLock_);
    progress = runProgress_;
  }
  // StartRun resets the report, so an empty status means that this run has not reported yet.
  if (progress.Status.empty()) return;
  SetStatus(spMode, progress.Status, TAlignment::Centred);
  SetStatus(spBanner, ProgressText(!progress.Window, progress.Share), TAlignment::Centred);
  SetActionChecked(ACPause, progress.Paused);
  // Kept in the window because FinishRun shows the count again after the run is gone.
  profilerCPUTime_ = progress.ProfilerCPUTime;
  ShowSampleCount(progress.Samples, profilerCPUTime_);
}

// Collects the window's state into a context, lets RunCommandStates decide, and applies the answer
// to the controls. The rules are all in that function; here each state is merely passed on, so a
// new command needs a line here as well.
void TMainForm::UpdateCommandStates() {
  TCommandContext context;
  context.Running = running_;
  // Between runs there is no profiler to ask, and that counts as not paused.
  context.Paused = currentProfiler_ != nullptr && currentProfiler_->Paused();
  context.OnResultsPage = ActiveResultsPage() != nullptr;
  context.AnyResultsPage = !resultsPages_.empty();
  context.OnStacksPage = ActiveResultsPage() != nullptr && ActiveResultsPage()->HasStacks();
  context.OnComparePage = ActiveComparePage() != nullptr;
  context.AnyComparePage = !comparePages_.empty();
  context.HelpFound = helpFound_;
  commandStates_ = RunCommandStates(context);
  const TRunCommandStates& states = commandStates_;
  SetActionEnabled(ACStart, states.Start);
  SetActionEnabled(ACAttachToProcess, states.AttachToProcess);
  EnableWindow(projectPage_->Handle(), states.ProjectPage);
  SetActionEnabled(ACLoadProject, states.LoadProject);
  SetActionEnabled(ACSaveProject, states.SaveProject);
  // A submenu's item has no command id of its own; its menu handle stands in for one. Window
  // handles carry no more than 32 significant bits, so the narrowing loses nothing.
  EnableMenuItem(mainMenu_, static_cast<UINT>(reinterpret_cast<UINT_PTR>(recentMenu_)),
                 MF_BYCOMMAND | (states.RecentProjects ? MF_ENABLED : MF_GRAYED));
  SetActionEnabled(ACLoadResults, states.LoadResults);
  SetActionEnabled(ACSaveResults, states.SaveResults);
  SetActionEnabled(ACExportResults, states.ExportResults);
  SetActionEnabled(ACCompareWith, states.CompareWith);
  for (TActionId view : {ACViewHotSpots, ACViewCallTree, ACViewFlameGraph}) SetActionEnabled(view, states.StackViews);
  SetActionEnabled(ACMergeResults, states.MergeResults);
  SetActionEnabled(ACCloseResultsTab, states.CloseResultsTab);
  SetActionEnabled(ACCloseAllResults, states.CloseAllResults);
  SetActionEnabled(ACShowSource, states.ShowSource);
  SetActionEnabled(ACShowCallers, states.ShowCallers);
  SetActionEnabled(ACShowBars, states.ShowBars);
  SetActionEnabled(ACGlobalCustomPaths, states.GlobalCustomPaths);
  SetActionEnabled(ACCompileMapToJDBG, states.CompileMapToJDBG);
  SetActionEnabled(ACCompileMapToZJDBG, states.CompileMapToZJDBG);
  SetActionEnabled(ACCompileEmbedMapAsJDBG, states.CompileEmbedMapAsJDBG);
  SetActionEnabled(ACCompileEmbedMapAsZJDBG, states.CompileEmbedMapAsZJDBG);
  SetActionEnabled(ACCalculator, states.Calculator);
  SetActionEnabled(ACAbout, states.About);
  SetActionEnabled(ACHelp, states.Help);
  SetActionEnabled(ACStop, states.Stop);
  SetActionEnabled(ACPause, states.Pause);
  SetActionChecked(ACPause, states.PauseChecked);
}

void TMainForm::SetRunning(bool running) {
  // Set first, because the command states and the status texts are worked out from it.
  running_ = running;
  UpdateCommandStates();
  tray_->SetActive(running);
  tray_->SetTip(TrayTip(projectPage_->Settings().FEProcess));
  // When the window need not be in the tray, a hidden one comes back, but just if it has been
  // shown before; one that was not yet shown stays hidden.
  if (MinimizedToTray(silent_, running, ActionChecked(ACAutominimizeWhenProfiling)))
    ShowWindow(handle_, SW_HIDE);
  else if (!IsWindowVisible(handle_) && shownOnce_)
    ShowWindow(handle_, SW_SHOW);
}

// Keeps handling messages until the run is over. RunEnded, called from this loop's dispatching,
// resets run_ and so ends it; by the time the condition is tested again the results page is open.
// If no run was started, it returns at once.
void TMainForm::WaitForRun() {
  // A quit asked for meanwhile waits for the run's end: its results are not to be lost.
  std::optional<int> quit;
  while (run_ != nullptr) {
    MSG msg{};
    // GetMessageW gives 0 for WM_QUIT and -1 for an error. The quit code is remembered and the
    // loop goes on; an error ends the waiting.
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got > 0)
      TranslateAndDispatch(msg);
    else if (got == 0)
      quit = static_cast<int>(msg.wParam);
    else
      break;
  }
  // The quit message was taken from the queue above, so it is posted again for the outer message
  // loop.
  if (quit) PostQuitMessage(*quit);
}

void TMainForm::ACStartExecute() {
  TProjectSettings page = projectPage_->Settings();
  if (page.CBAttachRunning) {
    AttachToRunningProgram();
    return;
  }
  std::optional<std::string> refusal = StartRefusal(page.FEProcess, FileExists(page.FEProcess));
  if (refusal) {
    ShowErrorMessage(*refusal);
    return;
  }
  // Prepared before the run so that its results page finds source files through the current
  // settings.
  PrepareSearchPaths(false);
  // The old pages close after the refusal check, so a start that is refused does not cost the user
  // any results.
  if (ActionChecked(ACKeepOnlyOneResult)) ACCloseAllResultsExecute();

  StartRun(RunSettingsOf(page, cpuUsage_));
}

// Wires the profiler's callbacks, marks the window as running and hands the profiler to its run.
// The callbacks must all be set before Begin, as the run may report from then on.
void TMainForm::StartRun(const TRunSettings& settings) {
  auto profiler = std::make_unique<TProfiler>();
  profiler->Settings() = settings;
  // The run's thread only reports, through messages; the window shows each report when it
  // takes the message. The profiler's CPU time is the run thread's own.
  struct TCPUClock {
    // While sampling, the time used is measured from start; once sampling stops, used keeps the
    // final figure, so later reports show a constant value.
    int64_t start = 0, used = 0;
    bool sampling = false;
  };
  // Shared by three callbacks that outlive this function, so each holds a reference to it.
  auto cpu = std::make_shared<TCPUClock>();
  profiler->OnSamplingStarted = [cpu](TProfiler&) {
    cpu->start = ThreadCPUTime();
    cpu->sampling = true;
  };
  profiler->OnSamplingStopped = [cpu](TProfiler&) {
    cpu->used = ThreadCPUTime() - cpu->start;
    cpu->sampling = false;
  };
  {
    std::lock_guard guard(runProgressLock_);
    // Clears what the previous run left, which would otherwise show up as this run's first report.
    runProgress_ = {};
  }
  HWND window = handle_;
  profiler->OnProgress = [this, cpu, window](TProfiler& p, const std::string& status, float share) {
    {
      std::lock_guard guard(runProgressLock_);
      runProgress_ = {status, share, p.CollectLength > 0, p.Paused(), p.TotalProfilingSamples,
                      cpu->sampling ? ThreadCPUTime() - cpu->start : cpu->used};
    }
    // At most one progress message is waiting at a time: exchange gives the former value, and just
    // the report that finds false posts. Ten reports before the window's turn overwrite one
    // another and cause one message.
    if (!runProgressPosted_.exchange(true)) PostMessageW(window, kRunProgressMessage, 0, 0);
  };
  profiler->OnBuildingResults = [window](TProfiler&, bool building) {
    PostMessageW(window, kRunBuildingMessage, building, 0);
  };
  // Comes before the profiler is moved into the run. The reference stays good, since the move
  // passes on ownership and leaves the object in place.
  BeginRun(*profiler);
  run_ = std::make_unique<TProfilingRun>(std::move(profiler));
  // Posting brings the end to the window's own thread, where RunEnded may touch the controls and
  // destroy the run.
  run_->OnEnded = [window] { PostMessageW(window, kRunEndedMessage, 0, 0); };
  run_->Begin();
}

// Remembers the cursor for the time the results are built and puts it back afterwards, or the
// arrow if there was none.
void TMainForm::RunBuilding(bool building) {
  if (building)
    cursorBeforeResults_ = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  else
    SetCursor(cursorBeforeResults_ != nullptr ? cursorBeforeResults_ : LoadCursorW(nullptr, IDC_ARROW));
}

// Winds the run up in a fixed order: wait for it, take its error and profiler, show the last
// report, clear the running state, then report an error or open the results page.
void TMainForm::RunEnded() {
  // A message that arrives when no run is left is ignored.
  if (run_ == nullptr) return;
  run_->Wait();
  const std::string error = run_->Error();
  std::unique_ptr<TProfiler> profiler = run_->TakeProfiler();
  // A reference into the profiler, so it must not be used after FinishRun has been given the
  // profiler.
  const TRunSettings& settings = profiler->Settings();
  // Its last report, the final count, may still be queued behind this message's turn.
  ShowRunProgress();
  EndRun();
  run_.reset();
  // An error of the run itself comes first, then a program that could not be started or attached
  // to; results are shown if neither happened.
  if (!error.empty()) {
    ShowErrorMessage(error);
  } else if (!profiler->StartError.empty()) {
    std::string what = settings.AttachProcessId != 0 ? "attach to process " + std::to_string(settings.AttachProcessId)
                                                     : "start \"" + settings.FileName + "\"";
    ShowErrorMessage("Could not " + what + ": " + profiler->StartError);
  } else {
    FinishRun(std::move(profiler));
  }
  // Posted, so the window closes after this handler has returned and the results page is in place.
  if (closeAfterRun_) PostMessageW(handle_, WM_CLOSE, 0, 0);
}

void TMainForm::BeginRun(TProfiler& profiler) {
  // One run at a time: the pointer set below is the mark of a run, and EndRun clears it.
  if (currentProfiler_ != nullptr) throw Exception("Assertion failure");
  PageControlChange();
  currentProfiler_ = &profiler;
  monitor_->SetCurrentRun(std::make_shared<TMonitoredProfiler>(profiler));
  SetRunning(true);
  // The Pause key pauses and resumes even while another program has the focus.
  RegisterHotKey(handle_, kPauseHotKey, 0, VK_PAUSE);
}

// Undoes BeginRun. The pointer is cleared before SetRunning, which updates the command states and
// would otherwise still ask the old profiler whether it is paused.
void TMainForm::EndRun() {
  if (currentProfiler_ == nullptr) throw Exception("Assertion failure");
  currentProfiler_ = nullptr;
  monitor_->SetCurrentRun(nullptr);
  UnregisterHotKey(handle_, kPauseHotKey);
  SetRunning(false);
}

void TMainForm::FinishRun(std::unique_ptr<TProfiler> profiler) {
  SetStatus(spMode, kAnalysisStatus, TAlignment::Centred);
  SetStatus(spBanner, kBanner, TAlignment::Right);
  ShowSampleCount(profiler->TotalProfilingSamples, profilerCPUTime_);
  EnableWindow(projectPage_->Handle(), TRUE);
  // The message, file name and description of the end are taken now, because OpenResultsPage
  // receives the profiler as the page's data and leaves this pointer empty.
  std::optional<std::string> message =
      FinishMessage(profiler->TotalProfilingSamples, profiler->HasTD32, profiler->HasMAP, profiler->HasJDBG);
  std::string fileName = profiler->FileName;
  // Scripts read how the program ended from the log; the window shows it in its status bar.
  std::string end = DescribeProgramEnd(profiler->ProgramEnd);
  OpenResultsPage(std::move(profiler), fileName, true);
  PageControlChange();
  // Shown after the page has opened, so the user sees the results behind the message.
  if (message) ShowInfoMessage(*message);
  if (silent_ && !end.empty()) ShowInfoMessage(end);
}

void TMainForm::ACPauseExecute() {
  if (currentProfiler_ == nullptr) return;
  currentProfiler_->SetPaused(!currentProfiler_->Paused());
  // The check mark follows what the profiler reports, not what was asked of it.
  SetActionChecked(ACPause, currentProfiler_->Paused());
}

void TMainForm::ACStopExecute() {
  // Just asks the run to stop; the window returns to normal when the end message reaches RunEnded.
  if (run_ != nullptr) run_->RequestStop();
}

// A window on screen is hidden. A hidden or minimized one needs both calls, one to show it and one
// to restore its size, and is then brought to the front.
void TMainForm::TrayIconClick() {
  if (IsWindowVisible(handle_) && !IsIconic(handle_)) {
    ShowWindow(handle_, SW_HIDE);
  } else {
    ShowWindow(handle_, SW_SHOW);
    ShowWindow(handle_, SW_RESTORE);
    SetForegroundWindow(handle_);
  }
}

void TMainForm::TrayNotify(LPARAM mouseMessage) {
  if (mouseMessage == WM_LBUTTONUP) {
    TrayIconClick();
  } else if (mouseMessage == WM_RBUTTONUP) {
    POINT at;
    GetCursorPos(&at);
    // The menu closes when the user clicks elsewhere only if the window is in front.
    SetForegroundWindow(handle_);
    // The chosen command arrives at the window as an ordinary menu message, as no flag asks for it
    // to be returned.
    TrackPopupMenu(trayMenu_, TPM_RIGHTALIGN | TPM_BOTTOMALIGN, at.x, at.y, 0, handle_, nullptr);
  }
}

// Loads the file, runs the profiler and saves the results without dialogs to answer. The result is
// 0 when a results file was saved and 1 otherwise.
int TMainForm::RunUnattended(const TCommandLine& line) {
  silent_ = true;
  // The user's stored settings apply to the run, and are stored back unchanged.
  if (!preferencesRestored_) RestorePreferences();
  // Only the real reason: a run refused here would add "You forgot to specify the
  // application" after it.
  if (std::optional<std::string> refusal = UnattendedFileRefusal(line)) {
    ShowErrorMessage(*refusal);
    return 1;
  }
  if (!OpenFileArgument(*line.File)) return 1;
  std::string parameters = UnattendedParameters(line.Arguments);
  // Without parameters on the command line, those of the project stay in force.
  if (!parameters.empty()) {
    TProjectSettings page = projectPage_->Settings();
    page.EDCmdLineParameters = parameters;
    projectPage_->SetSettings(page);
  }
  // ACStartExecute returns nothing, so the number of pages tells the outcome: a run with results
  // has opened one, while a refused or failed run has not.
  size_t pagesBefore = resultsPages_.size();
  ACStartExecute();
  WaitForRun();
  if (resultsPages_.size() == pagesBefore) return 1;
  const std::string program = projectPage_->Settings().FEProcess;
  // ACSaveResultsExecute takes its file name from savePreset_ while silent_ is set.
  savePreset_ = UnusedFileName(UnattendedResultsFileName(program, Now()));
  ACSaveResultsExecute();
  // A failed save is reported but not returned. As the name was picked to be unused, a file found
  // under it now is taken as the sign of success.
  if (FileExists(savePreset_)) return 0;
  // The program's folder may be read-only: the run is not lost, and the log says where it went.
  for (const std::string& name : FallbackSaveNames(savePreset_, program)) {
    savePreset_ = name;
    ACSaveResultsExecute();
    if (FileExists(savePreset_)) {
      ShowInfoMessage("Results saved to " + savePreset_);
      return 0;
    }
  }
  return 1;
}
