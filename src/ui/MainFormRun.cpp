// The main window's profiling runs: the page turned into a profiler, the run with the window
// kept responsive, its progress in the status bar and the tray, pause and stop, and the
// results page at the end.
#include <windows.h>
#include <commctrl.h>

#include "engine/MonitoredProfiler.h"
#include "engine/Profiler.h"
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

constexpr int kPauseHotKey = 1;

// Kernel and user time of the calling thread, in ms.
int64_t ThreadCPUTime() {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  auto ticks = [](const FILETIME& t) {
    return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  };
  return (ticks(kernel) + ticks(user)) / 10000;
}

}  // namespace

void TMainForm::SetStatus(TStatusPanel panel, const std::string& text, TAlignment alignment) {
  // The status bar centres what follows one tab and right-aligns what follows two.
  const char* tabs = alignment == TAlignment::Centred ? "\t" : alignment == TAlignment::Right ? "\t\t" : "";
  std::wstring wide = ToWide(tabs + text);
  SendMessageW(statusBar_, SB_SETTEXTW, panel, reinterpret_cast<LPARAM>(wide.c_str()));
}

void TMainForm::ShowSampleCount(const TProfiler& profiler) {
  SetStatus(spSamples, SampleCountText(profiler.TotalProfilingSamples), TAlignment::Centred);
  int64_t cpu = profiler.IsSampling() ? ThreadCPUTime() - profilerCPUTime_ : profilerCPUTime_;
  statusHint_ = SampleCountHint(profiler.TotalProfilingSamples, cpu);
  hints_->Set(statusBar_, statusHint_);
}

void TMainForm::ShowProgress(TProfiler& profiler, const std::string& status, float progress) {
  SetStatus(spMode, status, TAlignment::Centred);
  SetStatus(spBanner, ProgressText(profiler.CollectLength == 0, progress), TAlignment::Centred);
  SetActionChecked(ACPause, profiler.Paused());
  ShowSampleCount(profiler);
}

void TMainForm::UpdateCommandStates() {
  TCommandContext context;
  context.Running = running_;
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
  EnableWindow(projectPage_->Handle(), states.ProjectPage);
  SetActionEnabled(ACLoadProject, states.LoadProject);
  SetActionEnabled(ACSaveProject, states.SaveProject);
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
  running_ = running;
  UpdateCommandStates();
  tray_->SetActive(running);
  tray_->SetTip(TrayTip(projectPage_->Settings().FEProcess));
  if (MinimizedToTray(silent_, running, ActionChecked(ACAutominimizeWhenProfiling)))
    ShowWindow(handle_, SW_HIDE);
  else if (!IsWindowVisible(handle_) && shownOnce_)
    ShowWindow(handle_, SW_SHOW);
}

void TMainForm::ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // For the main loop, once the run is over.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (handle_ != nullptr && TranslateAcceleratorW(handle_, accelerators_, &msg)) continue;
    if (handle_ != nullptr && IsDialogMessageW(projectPage_->Handle(), &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void TMainForm::ACStartExecute() {
  TProjectSettings page = projectPage_->Settings();
  std::optional<std::string> refusal = StartRefusal(page.FEProcess, FileExists(page.FEProcess));
  if (refusal) {
    ShowErrorMessage(*refusal);
    return;
  }
  PrepareSearchPaths(false);
  if (ActionChecked(ACKeepOnlyOneResult)) ACCloseAllResultsExecute();

  StartRun(RunSettingsOf(page, cpuUsage_));
}

void TMainForm::StartRun(const TRunSettings& settings) {
  auto profiler = std::make_unique<TProfiler>();
  profiler->Settings() = settings;
  profiler->OnProgress = [this](TProfiler& p, const std::string& status, float progress) {
    ShowProgress(p, status, progress);
  };
  profiler->OnSamplingStarted = [this](TProfiler&) { profilerCPUTime_ = ThreadCPUTime(); };
  profiler->OnSamplingStopped = [this](TProfiler&) { profilerCPUTime_ = ThreadCPUTime() - profilerCPUTime_; };
  profiler->OnBuildingResults = [this](TProfiler&, bool building) {
    if (building)
      cursorBeforeResults_ = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    else
      SetCursor(cursorBeforeResults_ != nullptr ? cursorBeforeResults_ : LoadCursorW(nullptr, IDC_ARROW));
  };
  profiler->ProcessMessages = [this] { ProcessMessages(); };
  BeginRun(*profiler);
  try {
    profiler->Start();
  } catch (const Exception& e) {
    EndRun();
    ShowErrorMessage(e.Message());
    return;
  }
  EndRun();
  if (!profiler->StartError.empty()) {
    std::string what = settings.AttachProcessId != 0 ? "attach to process " + std::to_string(settings.AttachProcessId)
                                                     : "start \"" + settings.FileName + "\"";
    ShowErrorMessage("Could not " + what + ": " + profiler->StartError);
    return;
  }
  FinishRun(std::move(profiler));
  if (closeAfterRun_) PostMessageW(handle_, WM_CLOSE, 0, 0);
}

void TMainForm::BeginRun(TProfiler& profiler) {
  if (currentProfiler_ != nullptr) throw Exception("Assertion failure");
  PageControlChange();
  currentProfiler_ = &profiler;
  monitor_->SetCurrentRun(std::make_shared<TMonitoredProfiler>(profiler));
  SetRunning(true);
  // The Pause key pauses and resumes even while another program has the focus.
  RegisterHotKey(handle_, kPauseHotKey, 0, VK_PAUSE);
}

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
  ShowSampleCount(*profiler);
  EnableWindow(projectPage_->Handle(), TRUE);
  std::optional<std::string> message =
      FinishMessage(profiler->TotalProfilingSamples, profiler->HasTD32, profiler->HasMAP, profiler->HasJDBG);
  std::string fileName = profiler->FileName;
  // Scripts read how the program ended from the log; the window shows it in its status bar.
  std::string end = DescribeProgramEnd(profiler->ProgramEnd);
  OpenResultsPage(std::move(profiler), fileName, true);
  PageControlChange();
  if (message) ShowInfoMessage(*message);
  if (silent_ && !end.empty()) ShowInfoMessage(end);
}

void TMainForm::ACPauseExecute() {
  if (currentProfiler_ == nullptr) return;
  currentProfiler_->SetPaused(!currentProfiler_->Paused());
  SetActionChecked(ACPause, currentProfiler_->Paused());
}

void TMainForm::ACStopExecute() {
  if (currentProfiler_ != nullptr) currentProfiler_->Stop();
}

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
    TrackPopupMenu(trayMenu_, TPM_RIGHTALIGN | TPM_BOTTOMALIGN, at.x, at.y, 0, handle_, nullptr);
  }
}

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
  if (!parameters.empty()) {
    TProjectSettings page = projectPage_->Settings();
    page.EDCmdLineParameters = parameters;
    projectPage_->SetSettings(page);
  }
  size_t pagesBefore = resultsPages_.size();
  ACStartExecute();
  if (resultsPages_.size() == pagesBefore) return 1;
  const std::string program = projectPage_->Settings().FEProcess;
  savePreset_ = UnusedFileName(UnattendedResultsFileName(program, Now()));
  ACSaveResultsExecute();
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
