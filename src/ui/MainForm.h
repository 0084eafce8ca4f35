// The main window: menu, toolbar and shortcuts over one action list, the page group whose
// first page is the project, the status bar, the tray icon's menu, and the commands on
// projects, preferences and search paths. The logic lives in the project layer's models;
// this window binds controls to them and dispatches messages.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/RealTimeServer.h"
#include "project/CommandLine.h"
#include "project/Preferences.h"
#include "project/RecentProjects.h"
#include "project/Registry.h"
#include "project/RunState.h"
#include "project/SearchPaths.h"
#include "ui/Actions.h"
#include "ui/ComparePage.h"
#include "ui/Controls.h"
#include "ui/FileDialogs.h"
#include "ui/ProjectPage.h"
#include "ui/ResultsPage.h"
#include "ui/TrayIcon.h"

class TClosableTabs;
class TProfiler;
class TProfilingRun;
struct TProcessEntry;
struct TRunSettings;
#include "ui/WindowObject.h"

// What the window takes from the system, replaceable by tests.
struct TMainFormServices {
  TRegistry* Registry = nullptr;       // null: the current user's registry
  TFileDialogs* Dialogs = nullptr;     // null: the system's dialogs
  const TCPUUsageAvailability* CPUUsage = nullptr;  // null: as the system measures
  const uint32_t* SystemAffinity = nullptr;         // null: the process's system mask
};

class TMainForm {
 public:
  static constexpr const wchar_t* kClassName = L"TarvixMainForm";
  static constexpr const char* kCaption = "Tarvix";
  static constexpr const char* kWebsite = "https://tarvix.org/";
  static constexpr const char* kProjectFilter = "Tarvix Project (*.txp)|*.txp|All Files (*.*)|*.*";
  static constexpr const char* kResultsFilter = "Tarvix Results (*.txr)|*.txr|All Files (*.*)|*.*";
  // The monitor serves this machine only unless the user chooses otherwise.
  static constexpr const char* kMonitorBind = "127.0.0.1";
  // The status bar's last panel between runs.
  static constexpr const char* kBanner = "Tarvix profiler";
  // What the run's thread posts to the window.
  static constexpr UINT kRunProgressMessage = WM_APP + 10;
  static constexpr UINT kRunBuildingMessage = WM_APP + 11;
  static constexpr UINT kRunEndedMessage = WM_APP + 12;
  // Status bar panels.
  enum TStatusPanel { spClock, spMode, spSamples, spBanner };

  explicit TMainForm(HINSTANCE instance, TMainFormServices services = {});
  ~TMainForm();
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  HWND Handle() const { return handle_; }
  // The first show restores the stored preferences and placement.
  void Show(int showCommand);
  // Runs the message loop until the window closes; returns the exit code it posted.
  int RunMessageLoop();

  // Actions' states, shown by their menu items and toolbar buttons.
  bool ActionEnabled(TActionId id) const;
  bool ActionChecked(TActionId id) const;
  void SetActionEnabled(TActionId id, bool enabled);
  void SetActionChecked(TActionId id, bool checked);

  // The menu text of an action whose caption changes with the page (Close Results).
  std::string ActionCaption(TActionId id) const;

  TProjectPage& ProjectPage() { return *projectPage_; }
  // The profiler of the run in progress; null between runs.
  TProfiler* CurrentProfiler() const { return currentProfiler_; }
  const TRunCommandStates& CommandStates() const { return commandStates_; }
  bool TrayActive() const { return tray_->Active(); }
  const std::string& StatusHint() const { return statusHint_; }

  // Results pages: page 0 of the page group is the project, the others results and
  // comparisons of two runs, in the order they opened.
  TResultsPage& OpenResultsPage(std::unique_ptr<TRunResults> data, const std::string& fileName, bool live);
  TResultsPage* ActiveResultsPage() const;
  size_t ResultsPageCount() const { return resultsPages_.size(); }
  TResultsPage& ResultsPageAt(size_t i) const { return *resultsPages_[i]; }
  // A comparison is no results page: the results commands leave it alone.
  TComparePage& OpenComparePage(std::unique_ptr<TRunResults> base, std::unique_ptr<TRunResults> next,
                                const std::string& caption);
  TComparePage* ActiveComparePage() const;
  size_t ComparePageCount() const { return comparePages_.size(); }
  TComparePage& ComparePageAt(size_t i) const { return *comparePages_[i]; }
  void ActivatePage(int index);
  void ClosePageAt(int index);
  uint32_t AffinityMaskFromChecks(std::string_view prefix) const;
  void ApplyAffinityMask(std::string_view prefix, uint32_t mask);

  // An unattended run (-silent): the command line's project opened, its application profiled
  // without a window, with the arguments given (when any) as its parameters, the results
  // saved beside it under the time of the run. The exit code: 0 once the results are saved,
  // 1 when there were none.
  int RunUnattended(const TCommandLine& line);
  // A run goes on on its own thread while the window handles its messages: this handles them
  // until the run has ended and its page is open (at once when there is none).
  void WaitForRun();

  // Projects: loaded and saved through the project dialogs, named on the command line.
  bool LoadProject(const std::string& fileName);
  // False when a project named could not be loaded (its error shown) or nothing was opened.
  bool OpenFileArgument(const std::string& fileName);
  const std::string& ProjectFileName() const { return projectFileName_; }
  int ProjectVersion() const { return projectVersion_; }
  const TRecentProjects& RecentProjects() const { return recent_; }

  // Source search paths, from the page's application unless another is given (an attached
  // process's executable).
  void PrepareSearchPaths(bool leaveOutApplicationDirectories, const std::string& application = {});
  std::string FindSourceFile(std::string_view name) const;
  // The file the debug information names, else the unit's (or include file's) by its name.
  std::string FindSourceFile(const TSourcePosition& position) const;
  // The edited path text; the given one when the dialog is cancelled.
  std::string EditPathList(const std::string& pathText);
  const std::vector<std::string>& SearchPathList() const { return searchPaths_.SearchPathList; }
  const std::string& CompilerRootDir() const { return searchPaths_.CompilerRootDir; }
  // EDGlobalPaths: the user's global search paths, kept with the preferences.
  const std::string& GlobalPaths() const { return globalPaths_; }
  // The preferences as the window now shows them.
  TPreferences Preferences() const;

  HWND Toolbar() const { return toolbar_; }
  HWND StatusBar() const { return statusBar_; }
  HWND PageControl() const { return pageControl_; }
  const TClosableTabs& PageTabs() const { return *pageTabs_; }
  HWND ResultsDepth() const { return resultsDepth_; }
  HWND ResultsFilter() const { return resultsFilter_; }
  HWND ResultsThread() const { return resultsThread_; }
  HWND OwnCodeButton() const { return ownCodeButton_; }
  std::string StatusText(TStatusPanel panel) const;
  // The edit menu as it would open on the control (enabling only; for the tests).
  void PrepareEditMenu(HWND control);

 private:
  friend LRESULT CALLBACK ::WindowProcOf<TMainForm>(HWND, UINT, WPARAM, LPARAM);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  // Creation, in the order it happens.
  void CreateMenus();
  void CreateToolbar();
  void CreatePageControl();
  void CreateStatusBar();
  HMENU BuildPopup(std::initializer_list<int> items);

  // Messages.
  void FormResize();
  void FormClose();
  void FormDestroy();
  void Command(int id, HWND control);
  void Notify(const NMHDR& header);
  void ContextMenu(HWND target, POINT screen);
  void GetMinMaxInfo(MINMAXINFO& info) const;
  void ClockTick();

  // Commands.
  void ACAboutExecute();
  void ACHelpExecute();
  void ACSaveProjectExecute();
  void ACLoadProjectExecute();
  void ACGlobalCustomPathsExecute();
  void OpenWebsite();
  // The Tools menu's MAP commands.
  void CompileMap(bool compressed, bool embed);
  void ShowEditMenu(HWND edit, POINT screen);
  void EditCommand(int id);
  void ToggleChecked(TActionId id);
  void SetActionCaption(TActionId id, const std::string& caption);

  // Runs.
  void ACStartExecute();
  // Starts a run of these settings (a program started or a process attached); its end opens
  // its results page.
  void StartRun(const TRunSettings& settings);
  // Attaching (MainFormAttach.cpp): the dialog's process, or the project's running program.
  void ACAttachToProcessExecute();
  void AttachToRunningProgram();
  void AttachTo(const TProcessEntry& process);
  void ACPauseExecute();
  void ACStopExecute();
  void BeginRun(TProfiler& profiler);
  void EndRun();
  void FinishRun(std::unique_ptr<TProfiler> profiler);
  void SetRunning(bool running);
  // Every command a run switches, from RunCommandStates; also on a change of tab.
  void UpdateCommandStates();
  // The run's messages: its latest report, the building of its results, its end.
  void ShowRunProgress();
  void RunBuilding(bool building);
  void RunEnded();
  void TranslateAndDispatch(MSG& msg);
  void ShowSampleCount(int32_t samples, int64_t profilerCPUTime);
  enum class TAlignment { Left, Centred, Right };
  void SetStatus(TStatusPanel panel, const std::string& text, TAlignment alignment);
  // How the page's program ended when it failed, else the banner.
  void ShowProgramEnd(TResultsPage* page);
  void TrayIconClick();
  void TrayNotify(LPARAM mouseMessage);

  // Results pages.
  void PageControlChange();
  // The window of the page a tab shows (its item data); null for the project's.
  HWND PageWindowAt(int index) const;
  void FillTabsMenu();
  void ACLoadResultsExecute();
  // Each file on its own page, named after it; a damaged file stops the loading there.
  void LoadResultsFiles(const std::vector<std::string>& files);
  void ACSaveResultsExecute();
  void ACCloseAllResultsExecute();
  void ACMergeResultsExecute();
  void ACShowLineNumbersInSourceExecute();
  void CBResultsDepthChange();
  void CBResultsFilterChange();
  void ACExportResultsExecute();
  // The active page's results, the new run, against a results file chosen, the base run.
  void ACCompareWithExecute();
  // The thread box and the "Own Code" toggle: every stack view of the active page follows.
  void CBResultsThreadChange();
  void OwnCodeClick();
  // Fills the stack controls for the active page, shown only for results with call stacks.
  void ShowStackControls(TResultsPage* page);
  // The last panel for the active page: the flame graph's frame under the mouse or the
  // highlight's share, own code while it is on, how the program ended, else the banner.
  void ShowPageStatus(TResultsPage* page);
  // The show options applied to the active results page.
  void ApplyDisplayOptions();

  // Stored settings.
  void RestorePreferences();
  void CBMonitorEnabledClick();
  void StorePreferences();
  void AddRecentProject(const std::string& fileName);
  void RebuildRecentMenus();
  void OpenRecent(int index);
  void SetProjectCaption();

  HINSTANCE instance_;
  TMainFormServices services_;
  std::unique_ptr<TRegistry> ownRegistry_;
  TRegistry* registry_ = nullptr;
  TFileDialogs* dialogs_ = nullptr;
  HWND handle_ = nullptr;
  HWND toolbar_ = nullptr;
  HWND resultsDepth_ = nullptr;
  HWND resultsFilter_ = nullptr;
  HWND resultsThread_ = nullptr;
  HWND ownCodeButton_ = nullptr;
  // Whether the active page shows the thread box and the own code toggle (the box hides
  // when the window is too narrow for it).
  bool stackControls_ = false;
  // What the active page's flame graph tells: its frame under the mouse, the highlight.
  std::string flameHover_;
  std::string highlightShare_;
  HWND pageControl_ = nullptr;
  HWND statusBar_ = nullptr;
  HIMAGELIST images_ = nullptr;
  HICON icon_ = nullptr;
  HICON pathsIcon_ = nullptr;
  HACCEL accelerators_ = nullptr;
  HMENU mainMenu_ = nullptr;
  HMENU recentMenu_ = nullptr;      // the File menu's "Recent Projects"
  HMENU recentDropDown_ = nullptr;  // the load button's drop-down
  HMENU tabsMenu_ = nullptr;
  HMENU editMenu_ = nullptr;
  HMENU trayMenu_ = nullptr;
  HWND editMenuTarget_ = nullptr;
  std::unique_ptr<TProjectPage> projectPage_;
  std::vector<std::unique_ptr<TResultsPage>> resultsPages_;
  std::vector<std::unique_ptr<TComparePage>> comparePages_;
  std::unique_ptr<TTrayIcon> tray_;
  std::unique_ptr<TDMRealTimeServer> monitor_;
  std::unique_ptr<TClosableTabs> pageTabs_;
  // The hour-glass shows while a run's results are built.
  HCURSOR cursorBeforeResults_ = nullptr;
  std::unique_ptr<THints> hints_;
  std::string statusHint_;
  TCPUUsageAvailability cpuUsage_;
  std::map<int, std::string> captions_;  // changed captions, by action

  TProfiler* currentProfiler_ = nullptr;
  bool running_ = false;
  bool helpFound_ = true;
  TRunCommandStates commandStates_;
  int64_t profilerCPUTime_ = 0;  // ms, the run's thread's, as last reported
  // The run in progress, on its own thread, which reports to the window by messages only.
  std::unique_ptr<TProfilingRun> run_;
  struct TRunProgress {
    std::string Status;
    float Share = 0;
    bool Window = false;  // a collection window: the share is of it
    bool Paused = false;
    int32_t Samples = 0;
    int64_t ProfilerCPUTime = 0;
  };
  std::mutex runProgressLock_;
  TRunProgress runProgress_;
  std::atomic<bool> runProgressPosted_{false};
  bool closeAfterRun_ = false;
  // The unattended mode: no window shown, the results saved under savePreset_.
  bool silent_ = false;
  std::string savePreset_;
  std::map<int, bool> enabled_;
  std::map<int, bool> checked_;
  bool comInitialized_ = false;
  bool shownOnce_ = false;
  // Stored again on closing only once read: a window never shown (an unattended run) must
  // not overwrite the user's preferences with its defaults.
  bool preferencesRestored_ = false;
  bool settingsStored_ = false;

  std::string projectFileName_;
  int projectVersion_ = 0;
  TRecentProjects recent_;
  std::string globalPaths_;
  TSearchPaths searchPaths_;
  std::string version_;  // of the running executable, computed once
};
