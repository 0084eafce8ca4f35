// The "Project" page of the main window: every setting of a profiling run, in groups, as a
// child window the main window places in its tab control. The page keeps its settings only in
// its controls; TProjectSettings is how they come in and out.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "project/ProjectSettings.h"
#include "ui/Controls.h"
#include "ui/WindowObject.h"

class TFileDialogs;

class TProjectPage {
 public:
  static constexpr const wchar_t* kClassName = L"TarvixProjectPage";

  struct TEvents {
    // The button beside EDCustomPaths: the main window edits the list and calls SetCustomPaths.
    std::function<void()> EditCustomPaths;
    // A click of CBMonitorEnabled, a change of SEMonitorPort or SEMonitorRefresh, and once
    // after SetSettings, as loading settings switches the monitor like a click would.
    std::function<void()> MonitorSettingsChanged;
    // A right click (or the menu key) on an edit or spin edit: the main window shows its edit
    // menu there. Without it the edit shows its own menu.
    std::function<void(HWND edit, POINT screen)> EditContextMenu;
  };

  // Creates the page, shown at (0, 0) in parent in its smallest size, with the defaults.
  // Affinity boxes outside systemAffinityMask are disabled (a mask of 1 disables all); the
  // CPU-usage thresholds whose measurement is not available are disabled.
  TProjectPage(HWND parent, TFileDialogs& dialogs, TCPUUsageAvailability available, uint32_t systemAffinityMask,
               TEvents events);
  ~TProjectPage();
  TProjectPage(const TProjectPage&) = delete;
  TProjectPage& operator=(const TProjectPage&) = delete;

  // The smallest size in which nothing is cut off, in screen pixels: the right edge of the
  // source-paths group plus the left margin, the bottom of the monitor group plus 16.
  static SIZE MinimumSize();

  HWND Handle() const { return handle_; }
  // Sizes the page, in screen pixels, where it stands. The application row follows the page's
  // width however the page is sized (WM_SIZE).
  void SetBounds(int width, int height);

  TProjectSettings Settings() const;
  // Fills every control, then enables the spin edits as a click of the radio buttons would.
  // The affinity masks tick exactly their rows' bits (AffinityRowOfMask is the loader's).
  void SetSettings(const TProjectSettings& settings);

  // prefix "CBAffSP" (Tarvix) or "CBAffApp" (the application); bit i for box i.
  uint32_t AffinityMaskFromChecks(std::string_view prefix) const;
  // A mask of 0 ticks all 16 boxes; disabled boxes are set like the others.
  void ApplyAffinityMask(std::string_view prefix, uint32_t mask);

  // STAppHint shows DebugInfoStatus(FEProcess), or the reason it raised; the main window
  // calls this after a MAP compilation too.
  void RefreshApplicationHint();
  std::string CustomPaths() const;
  void SetCustomPaths(const std::string& paths);

  // A control by its name ("FEProcess", "RBSampleLimited", "CBAffApp3", "LACPU3", "STAppHint",
  // "FEProcessBrowse", "EDCustomPathsButton"); a spin edit's name gives its edit. nullptr for
  // an unknown name.
  HWND Control(std::string_view name) const;
  THints& Hints() { return *hints_; }

 private:
  friend LRESULT CALLBACK ::WindowProcOf<TProjectPage>(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                   DWORD_PTR page);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  void CreateControls(TCPUUsageAvailability available, uint32_t systemAffinityMask);
  void CreateApplicationRow();
  void CreateSamplingGroups();
  void CreatePathsGroups();
  void CreateAffinityGroup(uint32_t systemAffinityMask);
  void CreateCPUUsageGroup(TCPUUsageAvailability available);
  void CreateMonitorGroup();

  // Registers a control under its name; edits get the page's context menu.
  HWND Add(std::string name, HWND control);
  TSpinEdit& AddSpin(std::string name, TSpinEdit spin);
  int NextId() { return nextId_++; }

  void FormResize(int width);
  void FormCommand(HWND control, WORD code);
  TSampleStart StartChoice() const;
  TSampleStop StopChoice() const;
  void ApplyEnablingRules();
  void BrowseApplication();
  bool EraseBackground(HDC dc);
  LRESULT ControlColor(HDC dc, HWND control);
  HBRUSH BrushOf(COLORREF color);
  COLORREF BackgroundAt(int y) const;
  void MonitorChanged();

  HWND handle_ = nullptr;
  TFileDialogs& dialogs_;
  TEvents events_;
  std::unique_ptr<THints> hints_;
  std::map<std::string, HWND, std::less<>> controls_;
  std::map<std::string, TSpinEdit, std::less<>> spins_;
  std::map<COLORREF, HBRUSH> brushes_;
  int nextId_ = 100;
  // Set while the page fills its controls, whose change notifications are then no user's.
  bool filling_ = true;
};
