/*
 * Builds the page on which a profiling run is set up and translates between its controls and a
 * TProjectSettings. The constructor creates the window and then the controls, which are registered
 * by name; the other methods find them through that name. SetSettings fills the page and Settings
 * reads it back, so the controls themselves hold the state. Notifications arrive in HandleMessage
 * and go on to FormCommand, which refreshes dependent controls or calls the owner's events, except
 * while filling_ is set. The rest lays out the application row and paints the gradient with
 * matching label backgrounds.
 */
#include "ui/ProjectPage.h"

#include <commctrl.h>
#include <shlwapi.h>
#include <windowsx.h>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "debuginfo/DebugInfo.h"
#include "foundation/SystemError.h"
#include "ui/FileDialogs.h"

namespace {

// The groups, at 96 dpi in the page; the controls of a group are placed from its corner.
constexpr TBounds kRateGroup{24, 112, 285, 34};
constexpr TBounds kStartGroup{24, 151, 285, 105};
constexpr TBounds kStopGroup{24, 262, 285, 81};
// Two columns that end level at 343, with full-width groups below them: 24 + 581 and 315 + 290
// both reach 605. The tops are written out, so a group that grows needs the ones below it moved by
// hand.
constexpr TBounds kPathsGroup{315, 112, 290, 121};
constexpr TBounds kModeGroup{315, 239, 290, 104};
constexpr TBounds kStacksGroup{24, 349, 581, 32};
constexpr TBounds kAffinityGroup{24, 387, 581, 73};
constexpr TBounds kCPUGroup{24, 466, 285, 85};
constexpr TBounds kMonitorGroup{315, 466, 290, 85};

// The application row's controls start here and keep this margin on the right.
constexpr int kRowLeft = 130;
constexpr int kRowRightMargin = 8;
constexpr int kBrowseWidth = 23;
// CBAttachRunning opens the row under the application's name; STAppHint follows it.
constexpr int kAttachWidth = 190;
constexpr int kHintLeft = kRowLeft + kAttachWidth + 16;

// The result is still at 96 dpi, in page coordinates: In(kRateGroup, 8, 6, 64, 22) gives {32, 118,
// 64, 22}.
constexpr TBounds In(const TBounds& group, int left, int top, int width, int height) {
  return {group.Left + left, group.Top + top, width, height};
}

// Name prefixes; the column number is appended, as in CBAffSP0. Index 0 goes with TarvixAffinity
// and index 1 with ApplicationAffinity throughout, and the order matches the labels of the two
// rows.
constexpr const char* kAffinityRows[] = {"CBAffSP", "CBAffApp"};

// Settings stores the position in this list as CBThreading and SetSettings selects by it, so
// reordering the captions changes what existing settings mean.
const std::vector<std::string>& ThreadingCaptions() {
  static const std::vector<std::string> captions{"Single-Threaded Samples Gathering", "Monte-Carlo Samples Gathering",
                                                 "All Threads Samples Gathering"};
  return captions;
}

// The start group's buttons, in the order of TSampleStart after None.
constexpr std::pair<const char*, TSampleStart> kStartButtons[] = {
    {"RBSampleImmediate", TSampleStart::Immediate},
    {"RBSampleAtApplicationStartup", TSampleStart::AtApplicationStartup},
    {"RBSampleDelayed", TSampleStart::Delayed},
    {"RBStartSamplingonCommand", TSampleStart::OnCommand},
};
// Used both ways: SetSettings checks the button whose value equals the setting, and StopChoice
// returns the value of the checked button.
constexpr std::pair<const char*, TSampleStop> kStopButtons[] = {
    {"RBSampleTillEnd", TSampleStop::TillEnd},
    {"RBSampleLimited", TSampleStop::Limited},
};

// The page tops: button face lightened by 0.1 of HSL lightness, clamped to full.
COLORREF TopColor() {
  WORD hue = 0, lightness = 0, saturation = 0;
  ColorRGBToHLS(GetSysColor(COLOR_BTNFACE), &hue, &lightness, &saturation);
  // The HLS functions count lightness from 0 to 240, so 24 is the tenth. A face of lightness 225
  // would reach 249 and is held at 240.
  return ColorHLSToRGB(hue, static_cast<WORD>(std::min(240, lightness + 24)), saturation);
}

// Compares without regard to case, as window class names do. If the name can't be read, the buffer
// stays empty and matches no real class.
bool ClassIs(HWND control, const wchar_t* className) {
  wchar_t name[32] = {};
  GetClassNameW(control, name, 32);
  return lstrcmpiW(name, className) == 0;
}

bool IsCheckedByName(const TProjectPage& page, const char* name) { return IsChecked(page.Control(name)); }

}  // namespace

TProjectPage::TProjectPage(HWND parent, TFileDialogs& dialogs, TCPUUsageAvailability available,
                           uint32_t systemAffinityMask, TEvents events)
    : dialogs_(dialogs), events_(std::move(events)) {
  // The background is a vertical gradient: a new height repaints it all.
  RegisterWindowClassOnce(kClassName, &WindowProcOf<TProjectPage>, {.Style = CS_VREDRAW, .Background = nullptr});
  SIZE size = MinimumSize();
  // Composited: the page and all its children paint through one off-screen buffer, which
  // double-buffers every child and keeps the gradient from flickering behind them.
  if (CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_COMPOSITED, kClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, size.cx,
                      size.cy, parent, nullptr, GetModuleHandleW(nullptr), this) == nullptr)
    RaiseLastOSError();
  // A constructor that throws gets no destructor call, so the window, and with it the children
  // made so far, must be destroyed here before the exception goes on.
  try {
    hints_ = std::make_unique<THints>(handle_);
    CreateControls(available, systemAffinityMask);
  } catch (...) {
    DestroyWindow(handle_);
    throw;
  }
  // FormCommand acts on notifications from here on. The calls that follow bring enabling, hint and
  // row layout in line with the initial values, which no notification has done.
  filling_ = false;
  ApplyEnablingRules();
  RefreshApplicationHint();
  FormResize(size.cx);
}

TProjectPage::~TProjectPage() {
  // The window goes first, while the members still exist, because messages sent during destruction
  // still reach HandleMessage and EditProc. The brushes follow once no control can paint with
  // them.
  if (handle_ != nullptr) DestroyWindow(handle_);
  for (auto& [color, brush] : brushes_) DeleteObject(brush);
}

// The right margin repeats the left one of the groups: 315 + 290 + 24 = 629 wide, and 466 + 85 +
// 16 = 567 high at 96 dpi, before scaling.
SIZE TProjectPage::MinimumSize() {
  return {Scaled(kPathsGroup.Left + kPathsGroup.Width + kRateGroup.Left),
          Scaled(kMonitorGroup.Top + kMonitorGroup.Height + 16)};
}

void TProjectPage::SetBounds(int width, int height) {
  SetWindowPos(handle_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// An unknown name, or one whose control is not created yet, gives null; FormResize relies on that.
HWND TProjectPage::Control(std::string_view name) const {
  auto found = controls_.find(name);
  return found == controls_.end() ? nullptr : found->second;
}

// Registers the control under its name and returns the same handle, so that a call can be nested
// in hints_->Set. Names must be unique: a second control of the same name would replace the first
// in the map.
HWND TProjectPage::Add(std::string name, HWND control) {
  // Every control but a radio button inside its group is a group of its own, so arrow keys
  // move only between the buttons of one radio group.
  const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
  // The button type is a number in the low style bits, not a set of flags, so it has to be masked
  // out and compared whole.
  const bool radio = ClassIs(control, L"Button") && (style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
  if (!radio) SetWindowLongPtrW(control, GWL_STYLE, style | WS_GROUP);
  // The subclass keeps a plain pointer to the page, which therefore must stay at its address as
  // long as the edit lives.
  if (ClassIs(control, L"Edit")) SetWindowSubclass(control, &TProjectPage::EditProc, 1, reinterpret_cast<DWORD_PTR>(this));
  controls_[std::move(name)] = control;
  return control;
}

// The edit part is also registered as an ordinary control, which is how FormCommand recognises
// SEMonitorPort by its handle. The name is copied for Add first and moved afterwards, so the two
// lines can't be swapped.
TSpinEdit& TProjectPage::AddSpin(std::string name, TSpinEdit spin) {
  Add(name, spin.Edit());
  return spins_[std::move(name)] = spin;
}

void TProjectPage::CreateControls(TCPUUsageAvailability available, uint32_t systemAffinityMask) {
  // Creation order is the tab order.
  CreateApplicationRow();
  CreateSamplingGroups();
  CreatePathsGroups();
  CreateAffinityGroup(systemAffinityMask);
  CreateCPUUsageGroup(available);
  CreateMonitorGroup();
}

void TProjectPage::CreateApplicationRow() {
  CreateLabel(handle_, {8, 11, 118, 16}, "Application Name:");
  // The positions in this row are a starting point: FormResize stretches it to the page's width at
  // the end of construction. Edit and browse button together take the 475 units.
  hints_->Set(Add("FEProcess", CreateEdit(handle_, NextId(), {kRowLeft, 7, 475 - kBrowseWidth, 23})),
              "Application executable filename");
  Add("FEProcessBrowse", CreateButton(handle_, NextId(), {kRowLeft + 475 - kBrowseWidth, 7, kBrowseWidth, 23}, "..."));
  hints_->Set(Add("CBAttachRunning", CreateCheckBox(handle_, NextId(), {kRowLeft, 30, kAttachWidth, 20},
                                                    "Attach to the running program")),
              "Start profiles the program already running from an executable of this file name\r\ninstead of "
              "starting it; stopping lets it run on");
  // Starts empty; RefreshApplicationHint supplies the text and ControlColor its own colours.
  Add("STAppHint", CreateLabel(handle_, {kHintLeft, 32, kRowLeft + 475 - kHintLeft, 16}, "", SS_ENDELLIPSIS));
  CreateLabel(handle_, {8, 59, 118, 16}, "Parameters :");
  hints_->Set(Add("EDCmdLineParameters", CreateEdit(handle_, NextId(), {kRowLeft, 56, 475, 23})),
              "Command-line parameters to pass to the application");
}

void TProjectPage::CreateSamplingGroups() {
  // A default-constructed TProjectSettings supplies the initial values, so they are not repeated
  // here.
  const TProjectSettings defaults;
  CreateLabel(handle_, {8, 88, 200, 16}, "Sampling Options:");

  CreateBevel(handle_, kRateGroup);
  AddSpin("SESamplingFrequency", TSpinEdit(handle_, NextId(), In(kRateGroup, 8, 6, 64, 22), kSamplingFrequencyLimits,
                                           defaults.SESamplingFrequency));
  CreateLabel(handle_, In(kRateGroup, 78, 9, 150, 16), "samples per second");

  // The spin edit comes after the group's last button: between the buttons it would, being a
  // group of its own (Add), split the radio group.
  CreateBevel(handle_, kStartGroup);
  const int top[] = {6, 29, 52, 77};
  // These arrays run parallel to kStartButtons and are joined by index in the loop below; a new
  // button or a new order must be carried through all of them.
  const char* captions[] = {"Start sampling immediately", "Start sampling when application has started",
                            "Start sampling after", "Start sampling on command only"};
  const char* hints[] = {
      "Collect sampling information immediately after process creation,\r\nthis may include DLL loading and process "
      "initialization overhead",
      "Collect sampling information only when the application starts,\r\nafter the DLL loading and process "
      "initialization phase",
      "Start collecting sampling information after the specified delay",
      "Collect samples on command only\r\n(manually by unpausing in the interface, programmatically with "
      "OutputDebugString)"};
  for (int i = 0; i < 4; ++i) {
    // The delayed button ends at 8 + 145 = 153, leaving room for its spin edit at 156; the full
    // width would run beneath it.
    int width = kStartButtons[i].second == TSampleStart::Delayed ? 145 : 275;
    HWND button = CreateRadioButton(handle_, NextId(), In(kStartGroup, 8, top[i], width, 20), captions[i], i == 0);
    hints_->Set(Add(kStartButtons[i].first, button), hints[i]);
    SetChecked(button, kStartButtons[i].second == defaults.Start);
  }
  TSpinEdit& delay = AddSpin("SESamplingDelay", TSpinEdit(handle_, NextId(), In(kStartGroup, 156, 51, 64, 22),
                                                          kSamplingDelayLimits, defaults.SESamplingDelay));
  // The edit and its arrows are separate windows, so each needs the hint, and it is the same one
  // as on the button they belong to.
  hints_->Set(delay.Edit(), hints[2]);
  hints_->Set(delay.UpDown(), hints[2]);
  CreateLabel(handle_, In(kStartGroup, 226, 54, 55, 16), "seconds");

  CreateBevel(handle_, kStopGroup);
  hints_->Set(Add("RBSampleTillEnd", CreateRadioButton(handle_, NextId(), In(kStopGroup, 8, 6, 275, 20),
                                                       "Stop sampling when application terminates", true)),
              "This is the default behaviour.\r\nSampled application should terminate itself or be terminated "
              "manually.");
  hints_->Set(Add("RBSampleLimited",
                  CreateRadioButton(handle_, NextId(), In(kStopGroup, 8, 31, 145, 20), "Collect samples for", false)),
              "Collect samples only for a set amount of time.\r\nThis time is counted from the first time sampling is "
              "enabled, regardless of wether sampling is turned off manually or programatically.");
  TSpinEdit& length = AddSpin("SECollectLength", TSpinEdit(handle_, NextId(), In(kStopGroup, 156, 30, 64, 22),
                                                           kCollectLengthLimits, defaults.SECollectLength));
  hints_->Set(length.Edit(), "Collect samples only for a set amount of time.");
  hints_->Set(length.UpDown(), "Collect samples only for a set amount of time.");
  CreateLabel(handle_, In(kStopGroup, 226, 33, 55, 16), "seconds");
  // Runs after both buttons are registered, because Control finds them by name.
  for (const auto& [name, stop] : kStopButtons) SetChecked(Control(name), stop == defaults.Stop);
  Add("CBAutoTerminate",
      CreateCheckBox(handle_, NextId(), In(kStopGroup, 8, 56, 275, 20), "Terminate application automatically"));
}

void TProjectPage::CreatePathsGroups() {
  CreateBevel(handle_, kPathsGroup);
  CreateLabel(handle_, In(kPathsGroup, 8, 6, 274, 16), "Standard Source Files Search Paths:");
  HWND usePaths = Add("CBUsePaths", CreateDropDownList(handle_, NextId(), In(kPathsGroup, 8, 23, 274, 23),
                                                       CompilerChoiceCaptions()));
  // A new list has no selection, and Settings would then read -1 from it.
  SendMessageW(usePaths, CB_SETCURSEL, 0, 0);
  CreateLabel(handle_, In(kPathsGroup, 8, 51, 274, 16), "Custom Source Files Search Paths:");
  HWND customPaths = Add("EDCustomPaths", CreateEdit(handle_, NextId(), In(kPathsGroup, 8, 68, 250, 23)));
  // Completion fails quietly on a thread without COM, where the edit still works.
  SHAutoComplete(customPaths, SHACF_FILESYS_DIRS);
  // The main window gives it the Sb_Std_Tree glyph (BM_SETIMAGE) once the images exist.
  Add("EDCustomPathsButton", CreateButton(handle_, NextId(), In(kPathsGroup, 258, 68, 24, 23), "..."));
  HWND includeAppPath =
      Add("CBIncludeAppPath", CreateCheckBox(handle_, NextId(), In(kPathsGroup, 8, 96, 280, 20),
                                             "Include Application's path and sub-directories"));
  SetChecked(includeAppPath, true);

  CreateBevel(handle_, kModeGroup);
  CreateLabel(handle_, In(kModeGroup, 8, 6, 274, 16), "Samples Gathering Mode:");
  HWND threading =
      Add("CBThreading", CreateDropDownList(handle_, NextId(), In(kModeGroup, 8, 23, 274, 23), ThreadingCaptions()));
  // The constant serves as a list position, so it must agree with the order in ThreadingCaptions.
  SendMessageW(threading, CB_SETCURSEL, kSingleThreadedGathering, 0);
  hints_->Set(Add("CBIgnoreSystemCallers", CreateCheckBox(handle_, NextId(), In(kModeGroup, 8, 53, 274, 20),
                                                          "Ignore System.pas callers")),
              "If set trace callbacks to System.pas will be ignored");
  hints_->Set(Add("CBIgnoreApplicationIdle", CreateCheckBox(handle_, NextId(), In(kModeGroup, 8, 77, 274, 20),
                                                            "Ignore TApplication.Idle OS time")),
              "If set samples happening in OS DLLs invoked from TApplication.Idle\r\nwill be ignored. This will "
              "typically eliminate from the sampling all \r\nthe samples taken when the application is just waiting "
              "for user input.");

  CreateBevel(handle_, kStacksGroup);
  hints_->Set(Add("CBRecordStacks",
                  CreateCheckBox(handle_, NextId(), In(kStacksGroup, 8, 6, 274, 20), "Record call stacks")),
              "Record the whole call stack of every sample: the call tree, the flame graph\r\nand the exports "
              "other tools open are made from them");
  SetChecked(Control("CBRecordStacks"), TProjectSettings{}.CBRecordStacks);
  hints_->Set(Add("CBRunningOnly", CreateCheckBox(handle_, NextId(), In(kStacksGroup, 299, 6, 274, 20),
                                                  "Leave out waiting threads")),
              "Leave out of the call stack views the samples of threads that had not run\r\nsince their "
              "previous sample (waiting for input, a lock or a timer)");
}

// Makes one column per processor, with a label and a box for each row. Columns whose bit is clear
// in the mask are created all the same but disabled, so the layout doesn't depend on the machine
// and the names always exist. With mask 0x0F, columns 0 to 3 are enabled; with mask 1 the whole
// group is disabled.
void TProjectPage::CreateAffinityGroup(uint32_t systemAffinityMask) {
  // A single processor leaves nothing to choose.
  if (systemAffinityMask == 1) systemAffinityMask = 0;
  CreateBevel(handle_, kAffinityGroup);
  // The groups above and below leave no room for a label over this one.
  CreateLabel(handle_, In(kAffinityGroup, 4, 16, 112, 16), "Process Affinities");
  CreateLabel(handle_, In(kAffinityGroup, 4, 32, 112, 16), "Tarvix");
  CreateLabel(handle_, In(kAffinityGroup, 4, 48, 112, 16), "Profiled Application");
  for (int i = 0; i < kAffinityColumns; ++i) {
    const std::string number = std::to_string(i);
    const bool present = (systemAffinityMask >> i & 1) != 0;
    HWND label = Add("LACPU" + number, CreateLabel(handle_, In(kAffinityGroup, 125 + 26 * i, 16, 26, 16), "C" + number));
    EnableWindow(label, present);
    const int tops[] = {32, 48};
    // Both boxes of a column are made before the next column, so Tab goes down a column and then
    // to the right.
    for (int row = 0; row < 2; ++row) {
      // Columns are 26 units apart: for processor 3 the label starts at 125 + 78 = 203 and the
      // boxes at 118 + 78 = 196, within the group.
      HWND box = Add(kAffinityRows[row] + number,
                     CreateCheckBox(handle_, NextId(), In(kAffinityGroup, 118 + 26 * i, tops[row], 16, 16), ""));
      EnableWindow(box, present);
    }
  }
}

void TProjectPage::CreateCPUUsageGroup(TCPUUsageAvailability available) {
  const TProjectSettings defaults;
  CreateBevel(handle_, kCPUGroup);
  // As with the affinity group, the label has no room above its group.
  CreateLabel(handle_, In(kCPUGroup, 8, 6, 269, 16), "Collect samples only when...");
  struct TThreshold {
    const char* Box;
    const char* Caption;
    const char* Spin;
    int32_t Value;
    bool Available;
    const char* Unavailable;
    int Top;
  };
  // One row per threshold; Available decides in the loop whether its controls can be used, and
  // Unavailable is the hint shown if not.
  const TThreshold thresholds[] = {
      {"CBProcessCPUUsage", "Process CPU usage above", "SEProcessCPUUsage", defaults.SEProcessCPUUsage,
       available.Process, "This features requires Win2k or above.", 28},
      {"CBSystemCPUUsage", "System CPU usage above", "SESytemCPUUsage", defaults.SESytemCPUUsage, available.System,
       "This features requires Win2k3, XPsp1 or above.", 54},
  };
  for (const TThreshold& t : thresholds) {
    HWND box = Add(t.Box, CreateCheckBox(handle_, NextId(), In(kCPUGroup, 8, t.Top, 180, 20), t.Caption));
    TSpinEdit& spin =
        AddSpin(t.Spin, TSpinEdit(handle_, NextId(), In(kCPUGroup, 192, t.Top - 1, 56, 22), kCPUUsageLimits, t.Value));
    CreateLabel(handle_, In(kCPUGroup, 254, t.Top + 2, 20, 16), "%");
    // The rest is for thresholds the system can't measure. ApplyEnablingRules doesn't touch these
    // controls, so they stay disabled for the life of the page.
    if (t.Available) continue;
    EnableWindow(box, FALSE);
    spin.Enable(false);
    hints_->Set(box, "");
    hints_->Set(spin.Edit(), t.Unavailable);
    hints_->Set(spin.UpDown(), t.Unavailable);
  }
}

void TProjectPage::CreateMonitorGroup() {
  const TProjectSettings defaults;
  CreateBevel(handle_, kMonitorGroup);
  Add("CBMonitorEnabled",
      CreateCheckBox(handle_, NextId(), In(kMonitorGroup, 8, 6, 274, 20), "Enable RealTime Monitor"));
  CreateLabel(handle_, In(kMonitorGroup, 8, 35, 146, 16), "HTTP Server Port");
  // FormCommand watches this name and SEMonitorRefresh to report changes, so renaming a spin edit
  // means changing it there, in Settings and in SetSettings too.
  AddSpin("SEMonitorPort", TSpinEdit(handle_, NextId(), In(kMonitorGroup, 156, 32, 70, 22), kMonitorPortLimits,
                                     defaults.SEMonitorPort));
  CreateLabel(handle_, In(kMonitorGroup, 8, 61, 146, 16), "Refresh time (seconds)");
  AddSpin("SEMonitorRefresh", TSpinEdit(handle_, NextId(), In(kMonitorGroup, 156, 58, 70, 22), kMonitorRefreshLimits,
                                        defaults.SEMonitorRefresh));
}

// Reads the current state straight from the controls, disabled ones included. The spin edits are
// looked up with find, as a const method can't use operator[], and the result is not checked:
// every name used here must have been added by CreateControls.
TProjectSettings TProjectPage::Settings() const {
  TProjectSettings s;
  s.FEProcess = ControlText(Control("FEProcess"));
  s.EDCmdLineParameters = ControlText(Control("EDCmdLineParameters"));
  s.CBAttachRunning = IsCheckedByName(*this, "CBAttachRunning");
  s.SESamplingFrequency = spins_.find("SESamplingFrequency")->second.Value();
  s.Start = StartChoice();
  s.SESamplingDelay = spins_.find("SESamplingDelay")->second.Value();
  s.Stop = StopChoice();
  s.SECollectLength = spins_.find("SECollectLength")->second.Value();
  s.CBAutoTerminate = IsCheckedByName(*this, "CBAutoTerminate");
  // With nothing selected this is -1, which SetSettings turns back into an empty selection.
  s.CBUsePaths = static_cast<int>(SendMessageW(Control("CBUsePaths"), CB_GETCURSEL, 0, 0));
  s.EDCustomPaths = CustomPaths();
  s.CBIncludeAppPath = IsCheckedByName(*this, "CBIncludeAppPath");
  s.CBThreading = static_cast<int>(SendMessageW(Control("CBThreading"), CB_GETCURSEL, 0, 0));
  s.CBIgnoreSystemCallers = IsCheckedByName(*this, "CBIgnoreSystemCallers");
  s.CBIgnoreApplicationIdle = IsCheckedByName(*this, "CBIgnoreApplicationIdle");
  s.CBRecordStacks = IsCheckedByName(*this, "CBRecordStacks");
  s.CBRunningOnly = IsCheckedByName(*this, "CBRunningOnly");
  s.CBProcessCPUUsage = IsCheckedByName(*this, "CBProcessCPUUsage");
  s.SEProcessCPUUsage = spins_.find("SEProcessCPUUsage")->second.Value();
  s.CBSystemCPUUsage = IsCheckedByName(*this, "CBSystemCPUUsage");
  s.SESytemCPUUsage = spins_.find("SESytemCPUUsage")->second.Value();
  s.CBMonitorEnabled = IsCheckedByName(*this, "CBMonitorEnabled");
  s.SEMonitorPort = spins_.find("SEMonitorPort")->second.Value();
  s.SEMonitorRefresh = spins_.find("SEMonitorRefresh")->second.Value();
  s.TarvixAffinity = AffinityMaskFromChecks(kAffinityRows[0]);
  s.ApplicationAffinity = AffinityMaskFromChecks(kAffinityRows[1]);
  return s;
}

void TProjectPage::SetSettings(const TProjectSettings& s) {
  // Setting an edit's text sends EN_CHANGE at once. Without the flag, FormCommand would look up
  // the application and report monitor changes while half of the page still shows the old values.
  filling_ = true;
  SetControlText(Control("FEProcess"), s.FEProcess);
  SetControlText(Control("EDCmdLineParameters"), s.EDCmdLineParameters);
  SetChecked(Control("CBAttachRunning"), s.CBAttachRunning);
  spins_["SESamplingFrequency"].SetValue(s.SESamplingFrequency);
  // Every button is set, not just the chosen one, so the previous choice is cleared. A value of
  // None leaves them all unchecked, which StartChoice reads back as None.
  for (const auto& [name, start] : kStartButtons) SetChecked(Control(name), s.Start == start);
  spins_["SESamplingDelay"].SetValue(s.SESamplingDelay);
  for (const auto& [name, stop] : kStopButtons) SetChecked(Control(name), s.Stop == stop);
  spins_["SECollectLength"].SetValue(s.SECollectLength);
  SetChecked(Control("CBAutoTerminate"), s.CBAutoTerminate);
  // An index outside the list selects nothing, as CB_SETCURSEL does for -1.
  SendMessageW(Control("CBUsePaths"), CB_SETCURSEL, static_cast<WPARAM>(s.CBUsePaths), 0);
  SetCustomPaths(s.EDCustomPaths);
  SetChecked(Control("CBIncludeAppPath"), s.CBIncludeAppPath);
  SendMessageW(Control("CBThreading"), CB_SETCURSEL, static_cast<WPARAM>(s.CBThreading), 0);
  SetChecked(Control("CBIgnoreSystemCallers"), s.CBIgnoreSystemCallers);
  SetChecked(Control("CBIgnoreApplicationIdle"), s.CBIgnoreApplicationIdle);
  SetChecked(Control("CBRecordStacks"), s.CBRecordStacks);
  SetChecked(Control("CBRunningOnly"), s.CBRunningOnly);
  SetChecked(Control("CBProcessCPUUsage"), s.CBProcessCPUUsage);
  spins_["SEProcessCPUUsage"].SetValue(s.SEProcessCPUUsage);
  SetChecked(Control("CBSystemCPUUsage"), s.CBSystemCPUUsage);
  spins_["SESytemCPUUsage"].SetValue(s.SESytemCPUUsage);
  SetChecked(Control("CBMonitorEnabled"), s.CBMonitorEnabled);
  spins_["SEMonitorPort"].SetValue(s.SEMonitorPort);
  spins_["SEMonitorRefresh"].SetValue(s.SEMonitorRefresh);
  // The rows as they were read; the loader already turned a stored 0 into a full row.
  for (int i = 0; i < kAffinityColumns; ++i) {
    // Bit i belongs to column i: a mask of 5 checks boxes 0 and 2 and clears the others.
    SetChecked(Control(kAffinityRows[0] + std::to_string(i)), (s.TarvixAffinity >> i & 1) != 0);
    SetChecked(Control(kAffinityRows[1] + std::to_string(i)), (s.ApplicationAffinity >> i & 1) != 0);
  }
  filling_ = false;
  // These three do once, on the finished page, what the suppressed notifications would have done.
  ApplyEnablingRules();
  RefreshApplicationHint();
  MonitorChanged();
}

// The reverse of the loop in SetSettings: boxes 0 and 2 checked give 1 + 4 = 5, and an empty row
// gives 0. Whether a box is enabled plays no part.
uint32_t TProjectPage::AffinityMaskFromChecks(std::string_view prefix) const {
  uint32_t mask = 0;
  for (int i = 0; i < kAffinityColumns; ++i) {
    HWND box = Control(std::string(prefix) + std::to_string(i));
    if (box != nullptr && IsChecked(box)) mask |= 1u << i;
  }
  return mask;
}

void TProjectPage::ApplyAffinityMask(std::string_view prefix, uint32_t mask) {
  // Here the mask goes through AffinityRowOfMask before it is shown, unlike in SetSettings, which
  // shows the bits as they come.
  const uint32_t row = AffinityRowOfMask(mask);
  for (int i = 0; i < kAffinityColumns; ++i) {
    HWND box = Control(std::string(prefix) + std::to_string(i));
    if (box != nullptr) SetChecked(box, (row >> i & 1) != 0);
  }
}

// Runs on every change of the FEProcess text, so it also sees half-typed names. Errors therefore
// end up as text in the hint and don't leave the message handler that called it.
void TProjectPage::RefreshApplicationHint() {
  std::string status;
  try {
    status = DebugInfoStatus(ControlText(Control("FEProcess")));
  } catch (const std::exception& e) {
    // A file that is no executable, or a damaged one: its reason takes the status's place.
    status = std::string(" ") + e.what();
  }
  SetControlText(Control("STAppHint"), status);
}

std::string TProjectPage::CustomPaths() const { return ControlText(Control("EDCustomPaths")); }

void TProjectPage::SetCustomPaths(const std::string& paths) { SetControlText(Control("EDCustomPaths"), paths); }

TSampleStart TProjectPage::StartChoice() const {
  for (const auto& [name, start] : kStartButtons)
    if (IsChecked(Control(name))) return start;
  // Reached when no button is checked, as after SetSettings with None.
  return TSampleStart::None;
}

TSampleStop TProjectPage::StopChoice() const {
  for (const auto& [name, stop] : kStopButtons)
    if (IsChecked(Control(name))) return stop;
  return TSampleStop::None;
}

// Must run whenever one of the choices it reads changes: at construction, after SetSettings, and
// from FormCommand on a click. It sets both states each time, so it can be called repeatedly.
void TProjectPage::ApplyEnablingRules() {
  // A running program has the parameters it was started with.
  EnableWindow(Control("EDCmdLineParameters"), !IsCheckedByName(*this, "CBAttachRunning"));
  spins_["SESamplingDelay"].Enable(SamplingDelayEnabled(StartChoice()));
  const bool limited = CollectLengthEnabled(StopChoice());
  spins_["SECollectLength"].Enable(limited);
  EnableWindow(Control("CBAutoTerminate"), limited);
}

LRESULT TProjectPage::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // For a control's notification lParam is its handle and the high word of wParam the code.
      // Menu and accelerator commands carry no handle and are dropped in FormCommand.
      FormCommand(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
      return 0;
    case WM_SIZE:
      FormResize(LOWORD(lParam));
      return 0;
    case WM_ERASEBKGND:
      // The class has no background brush, so the page paints here; the true result tells Windows
      // that the background is done.
      return EraseBackground(reinterpret_cast<HDC>(wParam));
    case WM_CTLCOLORSTATIC:
      // Check boxes and radio buttons send this message too, as do disabled and read-only edits,
      // so ControlColor has to tell them apart.
      return ControlColor(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_CONTEXTMENU:
      // The page has no menu of its own, and its parent's must not open over it either.
      return 0;
    default:
      return DefWindowProcW(handle_, message, wParam, lParam);
  }
}

LRESULT CALLBACK TProjectPage::EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                        DWORD_PTR pageData) {
  auto* page = reinterpret_cast<TProjectPage*>(pageData);
  if (message == WM_NCDESTROY) {
    // WM_NCDESTROY is the last message a window gets, so the subclass is taken off here; the
    // message still goes on to the default handling below.
    RemoveWindowSubclass(edit, &TProjectPage::EditProc, id);
  } else if (message == WM_CONTEXTMENU && page->events_.EditContextMenu) {
    // The coordinates are signed: on a monitor to the left of the primary one x is negative, and
    // LOWORD would turn it into a large positive number.
    POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (at.x == -1 && at.y == -1) {
      // From the keyboard: below the edit's left corner.
      RECT r;
      GetWindowRect(edit, &r);
      at = {r.left, r.bottom};
    }
    page->events_.EditContextMenu(edit, at);
    // Stopping here keeps the edit's built-in menu from opening as well. Without an
    // EditContextMenu handler the message goes on and the built-in menu appears.
    return 0;
  }
  return DefSubclassProc(edit, message, wParam, lParam);
}

void TProjectPage::FormCommand(HWND control, WORD code) {
  // Changes made by SetSettings are not the user's, and it refreshes the page itself when it is
  // done.
  if (control == nullptr || filling_) return;
  if (code == EN_CHANGE) {
    if (control == Control("FEProcess")) RefreshApplicationHint();
    if (control == Control("SEMonitorPort") || control == Control("SEMonitorRefresh")) MonitorChanged();
    return;
  }
  // Selections in the drop-down lists end here: nothing on the page depends on them, and Settings
  // reads them when asked.
  if (code != BN_CLICKED) return;
  if (control == Control("FEProcessBrowse")) {
    BrowseApplication();
  } else if (control == Control("EDCustomPathsButton")) {
    if (events_.EditCustomPaths) events_.EditCustomPaths();
  } else if (control == Control("CBMonitorEnabled")) {
    MonitorChanged();
  } else {
    if (control == Control("CBAttachRunning")) ApplyEnablingRules();
    // Any button of the group can change the choice, and with it whether the delay or the length
    // applies.
    for (const auto& button : kStartButtons)
      if (control == Control(button.first)) ApplyEnablingRules();
    for (const auto& button : kStopButtons)
      if (control == Control(button.first)) ApplyEnablingRules();
  }
}

void TProjectPage::MonitorChanged() {
  // The handler is optional, and calling an empty std::function would throw.
  if (events_.MonitorSettingsChanged) events_.MonitorSettingsChanged();
}

void TProjectPage::BrowseApplication() {
  HWND edit = Control("FEProcess");
  TFileDialogRequest request;
  request.Filter = "Executables (*.exe)|*.exe";
  // The dialog starts from the current text. If it returns no file name, the edit stays as it is.
  request.FileName = ControlText(edit);
  // The edit's change notification refreshes STAppHint.
  if (std::optional<std::string> chosen = dialogs_.Open(handle_, request)) SetControlText(edit, *chosen);
}

// Stretches the application row to the page's width; the groups keep their places. At 96 dpi a
// width of 629 leaves 629 - 130 - 8 = 491: the FEProcess edit spans 130 to 598, the browse button
// 598 to 621, and the hint 336 to 621.
void TProjectPage::FormResize(int width) {
  const int rowLeft = Scaled(kRowLeft);
  // On a very narrow page the width stops at 0 and doesn't turn negative.
  const int rowWidth = std::max(0, width - rowLeft - Scaled(kRowRightMargin));
  const int browseWidth = Scaled(kBrowseWidth);
  auto place = [&](const char* name, int left, int right) {
    HWND control = Control(name);
    // WM_SIZE can arrive while the window is still being created, before there are controls to
    // place.
    if (control == nullptr) return;
    RECT r;
    GetWindowRect(control, &r);
    // GetWindowRect gives screen coordinates while MoveWindow takes the parent's. Just the top and
    // height are kept from the old place.
    MapWindowPoints(HWND_DESKTOP, handle_, reinterpret_cast<POINT*>(&r), 2);
    MoveWindow(control, left, r.top, std::max(0, right - left), r.bottom - r.top, TRUE);
  };
  place("FEProcess", rowLeft, rowLeft + rowWidth - browseWidth);
  place("FEProcessBrowse", rowLeft + rowWidth - browseWidth, rowLeft + rowWidth);
  place("STAppHint", Scaled(kHintLeft), rowLeft + rowWidth);
  place("EDCmdLineParameters", rowLeft, rowLeft + rowWidth);
}

// Repeats in whole numbers the gradient that EraseBackground paints, so both must use the same end
// colours. With a channel going from 250 to 240 over a height of 500, y = 250 gives 250 - 10 * 250
// / 500 = 245.
COLORREF TProjectPage::BackgroundAt(int y) const {
  RECT client;
  GetClientRect(handle_, &client);
  const COLORREF top = TopColor();
  const COLORREF bottom = GetSysColor(COLOR_BTNFACE);
  // An empty client area would otherwise divide by zero in mix.
  const int height = std::max(1, static_cast<int>(client.bottom));
  y = std::clamp(y, 0, height);
  auto mix = [&](int a, int b) { return a + (b - a) * y / height; };
  return RGB(mix(GetRValue(top), GetRValue(bottom)), mix(GetGValue(top), GetGValue(bottom)),
             mix(GetBValue(top), GetBValue(bottom)));
}

bool TProjectPage::EraseBackground(HDC dc) {
  RECT client;
  GetClientRect(handle_, &client);
  const COLORREF top = TopColor();
  const COLORREF bottom = GetSysColor(COLOR_BTNFACE);
  // The vertex channels have 16 bits, so each 8-bit value moves to the upper byte: 0xF0 becomes
  // 0xF000. Two opposite corners are enough to describe the rectangle.
  TRIVERTEX corners[2] = {
      {client.left, client.top, static_cast<COLOR16>(GetRValue(top) << 8), static_cast<COLOR16>(GetGValue(top) << 8),
       static_cast<COLOR16>(GetBValue(top) << 8), 0},
      {client.right, client.bottom, static_cast<COLOR16>(GetRValue(bottom) << 8),
       static_cast<COLOR16>(GetGValue(bottom) << 8), static_cast<COLOR16>(GetBValue(bottom) << 8), 0}};
  // Indexes into corners: upper left first, then lower right.
  GRADIENT_RECT rect{0, 1};
  if (!GradientFill(dc, corners, 2, &rect, 1, GRADIENT_FILL_RECT_V))
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  return true;
}

// Windows paints with the returned brush after the message and doesn't free it, so it has to
// outlive the call. Keeping one brush per colour avoids creating a new one at every repaint; the
// destructor deletes them.
HBRUSH TProjectPage::BrushOf(COLORREF color) {
  HBRUSH& brush = brushes_[color];
  if (brush == nullptr) brush = CreateSolidBrush(color);
  return brush;
}

LRESULT TProjectPage::ControlColor(HDC dc, HWND control) {
  if (control == Control("STAppHint")) {
    SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
    SetBkColor(dc, GetSysColor(COLOR_INFOBK));
    // A system brush belongs to Windows and must not be deleted, so it bypasses brushes_.
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_INFOBK));
  }
  // Disabled and read-only edits keep the system's look.
  if (ClassIs(control, L"Edit")) return DefWindowProcW(handle_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                    reinterpret_cast<LPARAM>(control));
  // Labels and buttons are small enough that the gradient at their middle matches the page
  // around them to within a shade.
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(HWND_DESKTOP, handle_, reinterpret_cast<POINT*>(&r), 2);
  // The middle is taken in page coordinates, hence the mapping above. A label from 88 to 104 takes
  // the gradient's colour at 96.
  const COLORREF color = BackgroundAt((r.top + r.bottom) / 2);
  // The text is drawn over the returned brush without filling a box of its own behind the letters.
  SetBkMode(dc, TRANSPARENT);
  SetBkColor(dc, color);
  return reinterpret_cast<LRESULT>(BrushOf(color));
}
