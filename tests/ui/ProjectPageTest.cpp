// The project page on a hidden top-level window, driven through its controls' messages.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ui/Controls.h"
#include "ui/FileDialogs.h"
#include "ui/ProjectPage.h"

// Failures show the fields, not the bytes.
void PrintTo(const TProjectSettings& s, std::ostream* out) {
  *out << "{" << s.FEProcess << "|" << s.EDCmdLineParameters << "|" << s.CBAttachRunning << "|" << s.SESamplingFrequency << " start "
       << static_cast<int>(s.Start) << " " << s.SESamplingDelay << " stop " << static_cast<int>(s.Stop) << " "
       << s.SECollectLength << " " << s.CBAutoTerminate << " paths " << s.CBUsePaths << "|" << s.EDCustomPaths << "|"
       << s.CBIncludeAppPath << " threading " << s.CBThreading << " " << s.CBIgnoreSystemCallers
       << s.CBIgnoreApplicationIdle << " stacks " << s.CBRecordStacks << s.CBRunningOnly << " cpu " << s.CBProcessCPUUsage << " " << s.SEProcessCPUUsage << " "
       << s.CBSystemCPUUsage << " " << s.SESytemCPUUsage << " monitor " << s.CBMonitorEnabled << " "
       << s.SEMonitorPort << " " << s.SEMonitorRefresh << " affinity " << s.TarvixAffinity << " "
       << s.ApplicationAffinity << "}";
}

namespace {

// Answers every file dialog with Answer (nothing: a cancel) and keeps the last request.
class TAnsweringDialogs : public TFileDialogs {
 public:
  std::optional<std::string> Answer;
  TFileDialogRequest LastRequest;
  std::optional<std::string> Open(HWND, const TFileDialogRequest& request) override {
    LastRequest = request;
    return Answer;
  }
  std::optional<std::string> Save(HWND, const TFileDialogRequest& request) override {
    LastRequest = request;
    return Answer;
  }
  std::optional<std::string> BrowseFolder(HWND, const std::string&, const std::string&) override { return Answer; }
};

class ProjectPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_UPDOWN_CLASS | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    host_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 800, 700, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    if (host_ == nullptr)
      GTEST_SKIP() << "no display to create windows on (error " << GetLastError() << ")";
  }
  void TearDown() override {
    page_.reset();
    if (host_ != nullptr) DestroyWindow(host_);
  }

  TProjectPage& Page(TCPUUsageAvailability available = {}, uint32_t systemMask = 0xFFFF) {
    page_.reset();
    TProjectPage::TEvents events;
    events.EditCustomPaths = [this] { customPathsAsked_ = true; };
    events.MonitorSettingsChanged = [this] { monitorChanged_ = true; };
    events.EditContextMenu = [this](HWND edit, POINT at) {
      menuEdit_ = edit;
      menuAt_ = at;
    };
    page_ = std::make_unique<TProjectPage>(host_, dialogs_, available, systemMask, events);
    return *page_;
  }
  bool Enabled(const std::string& name) const { return IsWindowEnabled(page_->Control(name)) != FALSE; }

  HWND host_ = nullptr;
  TAnsweringDialogs dialogs_;
  std::unique_ptr<TProjectPage> page_;
  bool customPathsAsked_ = false;
  bool monitorChanged_ = false;
  HWND menuEdit_ = nullptr;
  POINT menuAt_{};
};

// A value in which every field differs from the defaults, within the controls' limits.
TProjectSettings EveryFieldChanged() {
  TProjectSettings s;
  s.FEProcess = "C:\\Programme\\M\xC3\xBCller\\app.exe";
  s.EDCmdLineParameters = "-x \"a b\"";
  s.CBAttachRunning = true;
  s.SESamplingFrequency = 250;
  s.Start = TSampleStart::Delayed;
  s.SESamplingDelay = 12345;
  s.Stop = TSampleStop::Limited;
  s.SECollectLength = 77;
  s.CBAutoTerminate = true;
  s.CBUsePaths = kCustomPathsOnly;
  s.EDCustomPaths = "C:\\src;D:\\lib";
  s.CBIncludeAppPath = false;
  s.CBThreading = kMonteCarloGathering;
  s.CBIgnoreSystemCallers = true;
  s.CBIgnoreApplicationIdle = true;
  s.CBRecordStacks = false;
  s.CBRunningOnly = true;
  s.CBProcessCPUUsage = true;
  s.SEProcessCPUUsage = 40;
  s.CBSystemCPUUsage = true;
  s.SESytemCPUUsage = 95;
  s.CBMonitorEnabled = true;
  s.SEMonitorPort = 8080;
  s.SEMonitorRefresh = 7;
  s.TarvixAffinity = 0x8001;
  s.ApplicationAffinity = 0x00F0;
  return s;
}

// What a project file can leave: no radio button selected, no list item selected.
TProjectSettings NothingSelected() {
  TProjectSettings s;
  s.Start = TSampleStart::None;
  s.Stop = TSampleStop::None;
  s.CBUsePaths = -1;
  s.CBThreading = -1;
  return s;
}

// A new page shows the defaults, with the spin edits of unselected choices disabled.
TEST_F(ProjectPageTest, NewPageShowsTheDefaults) {
  TProjectPage& page = Page();
  EXPECT_EQ(page.Settings(), TProjectSettings{});
  EXPECT_EQ(ControlText(page.Control("CBUsePaths")), CompilerChoiceCaption(0));
  EXPECT_EQ(ControlText(page.Control("CBThreading")), "Single-Threaded Samples Gathering");
  EXPECT_EQ(ControlText(page.Control("STAppHint")), " Select the application to be profiled.");
  EXPECT_FALSE(Enabled("SESamplingDelay"));
  EXPECT_FALSE(Enabled("SECollectLength"));
  EXPECT_FALSE(Enabled("CBAutoTerminate"));
  EXPECT_EQ(page.Hints().Get(page.Control("RBSampleTillEnd")),
            "This is the default behaviour.\r\nSampled application should terminate itself or be terminated "
            "manually.");
}

// Settings put into the controls come back out of them unchanged.
TEST_F(ProjectPageTest, SettingsRoundTripThroughTheControls) {
  for (const TProjectSettings& settings : {EveryFieldChanged(), NothingSelected()}) {
    TProjectPage& page = Page();
    monitorChanged_ = false;
    page.SetSettings(settings);
    EXPECT_EQ(page.Settings(), settings);
    // Loading switches the monitor as a click would.
    EXPECT_TRUE(monitorChanged_);
  }
  // The application's status follows the name set.
  EXPECT_EQ(ControlText(page_->Control("STAppHint")), " Select the application to be profiled.");
  page_->SetSettings(EveryFieldChanged());
  EXPECT_EQ(ControlText(page_->Control("STAppHint")), " Application file not found.");
}

// Each radio button enables exactly the controls of its choice, whether set or clicked, and
// a click leaves the other group's choice alone.
TEST_F(ProjectPageTest, RadioButtonsEnableTheirControls) {
  struct TCase {
    const char* Button;
    TSampleStart Start;
    TSampleStop Stop;
  };
  const TCase cases[] = {
      {"RBSampleImmediate", TSampleStart::Immediate, TSampleStop::TillEnd},
      {"RBSampleAtApplicationStartup", TSampleStart::AtApplicationStartup, TSampleStop::TillEnd},
      {"RBSampleDelayed", TSampleStart::Delayed, TSampleStop::TillEnd},
      {"RBStartSamplingonCommand", TSampleStart::OnCommand, TSampleStop::TillEnd},
      {"RBSampleLimited", TSampleStart::Immediate, TSampleStop::Limited},
      {"RBSampleTillEnd", TSampleStart::Immediate, TSampleStop::TillEnd},
  };
  TProjectPage& page = Page();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Button);
    TProjectSettings wanted;
    wanted.Start = c.Start;
    wanted.Stop = c.Stop;
    // Set: SetSettings applies the rules.
    page.SetSettings(wanted);
    EXPECT_EQ(Enabled("SESamplingDelay"), SamplingDelayEnabled(c.Start));
    EXPECT_EQ(Enabled("SECollectLength"), CollectLengthEnabled(c.Stop));
    EXPECT_EQ(Enabled("CBAutoTerminate"), CollectLengthEnabled(c.Stop));

    // Clicked: from the opposite choice of both groups.
    TProjectSettings opposite;
    opposite.Start = c.Start == TSampleStart::Delayed ? TSampleStart::Immediate : TSampleStart::Delayed;
    opposite.Stop = c.Stop == TSampleStop::Limited ? TSampleStop::TillEnd : TSampleStop::Limited;
    page.SetSettings(opposite);
    SendMessageW(page.Control(c.Button), BM_CLICK, 0, 0);
    TProjectSettings after = page.Settings();
    const bool startButton = c.Button != std::string("RBSampleLimited") && c.Button != std::string("RBSampleTillEnd");
    EXPECT_EQ(after.Start, startButton ? c.Start : opposite.Start);
    EXPECT_EQ(after.Stop, startButton ? opposite.Stop : c.Stop);
    EXPECT_EQ(Enabled("SESamplingDelay"), SamplingDelayEnabled(after.Start));
    EXPECT_EQ(Enabled("SECollectLength"), CollectLengthEnabled(after.Stop));
    EXPECT_EQ(Enabled("CBAutoTerminate"), CollectLengthEnabled(after.Stop));
  }
}

// Columns outside the system's mask are disabled, all three controls of a column alike; a
// single processor leaves none to choose.
TEST_F(ProjectPageTest, AffinityColumnsFollowTheSystemMask) {
  const struct {
    uint32_t System;
    uint32_t Enabled;
  } cases[] = {{0xF, 0xF}, {1, 0}, {0, 0}, {0xFFFFFFFF, 0xFFFF}, {0x12, 0x12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.System);
    Page({}, c.System);
    for (int i = 0; i < kAffinityColumns; ++i) {
      const bool expected = (c.Enabled >> i & 1) != 0;
      const std::string number = std::to_string(i);
      EXPECT_EQ(Enabled("CBAffSP" + number), expected) << i;
      EXPECT_EQ(Enabled("CBAffApp" + number), expected) << i;
      EXPECT_EQ(Enabled("LACPU" + number), expected) << i;
      EXPECT_EQ(ControlText(page_->Control("LACPU" + number)), "C" + number);
    }
  }
}

// A mask of 0 ticks the whole row; disabled boxes are ticked like the others; the other row
// stays as it was.
TEST_F(ProjectPageTest, AffinityMaskAppliesAndReadsBack) {
  const struct {
    uint32_t Applied;
    uint32_t Read;
  } cases[] = {{0, 0xFFFF}, {0x30, 0x30}, {0x18001, 0x8001}, {0xFFFFFFFF, 0xFFFF}};
  for (const char* prefix : {"CBAffSP", "CBAffApp"}) {
    const std::string other = prefix == std::string("CBAffSP") ? "CBAffApp" : "CBAffSP";
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(prefix) + " " + std::to_string(c.Applied));
      TProjectPage& page = Page({}, 0xF);
      EXPECT_EQ(page.AffinityMaskFromChecks(prefix), 0u);
      page.ApplyAffinityMask(prefix, c.Applied);
      EXPECT_EQ(page.AffinityMaskFromChecks(prefix), c.Read);
      EXPECT_EQ(page.AffinityMaskFromChecks(other), 0u);
    }
  }
}

// A threshold whose measurement is missing is disabled and says why in its spin edit's hint.
TEST_F(ProjectPageTest, UnavailableCPUUsageThresholdsAreDisabled) {
  const struct {
    const char* Box;
    const char* Spin;
    TCPUUsageAvailability Available;
    const char* Hint;
  } cases[] = {
      {"CBProcessCPUUsage", "SEProcessCPUUsage", {false, true}, "This features requires Win2k or above."},
      {"CBSystemCPUUsage", "SESytemCPUUsage", {true, false}, "This features requires Win2k3, XPsp1 or above."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Box);
    TProjectPage& page = Page(c.Available);
    EXPECT_FALSE(Enabled(c.Box));
    EXPECT_FALSE(Enabled(c.Spin));
    EXPECT_EQ(page.Hints().Get(page.Control(c.Box)), "");
    EXPECT_EQ(page.Hints().Get(page.Control(c.Spin)), c.Hint);
    // The other threshold is untouched.
    const auto& other = &c == &cases[0] ? cases[1] : cases[0];
    EXPECT_TRUE(Enabled(other.Box));
    EXPECT_TRUE(Enabled(other.Spin));
    EXPECT_EQ(page.Hints().Get(page.Control(other.Spin)), "");
  }
}

// Typed text outside a spin edit's range reads back brought into the range.
TEST_F(ProjectPageTest, SpinEditTextReadsBackClamped) {
  const struct {
    const char* Spin;
    const char* Text;
    int32_t TProjectSettings::*Field;
    int32_t Value;
  } cases[] = {
      {"SEMonitorPort", "70000", &TProjectSettings::SEMonitorPort, 65535},
      {"SEMonitorPort", "5", &TProjectSettings::SEMonitorPort, 80},
      {"SECollectLength", "0", &TProjectSettings::SECollectLength, 1},
      {"SESamplingFrequency", "100000", &TProjectSettings::SESamplingFrequency, 1000},
      {"SESytemCPUUsage", "101", &TProjectSettings::SESytemCPUUsage, 100},
  };
  TProjectPage& page = Page();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Spin) + " " + c.Text);
    SetControlText(page.Control(c.Spin), c.Text);
    EXPECT_EQ(page.Settings().*c.Field, c.Value);
  }
}

// The application row follows the page's width, keeping its right margin.
TEST_F(ProjectPageTest, SetBoundsWidensTheApplicationRow) {
  TProjectPage& page = Page();
  auto width = [&](const char* name) {
    RECT r;
    GetWindowRect(page.Control(name), &r);
    return static_cast<int>(r.right - r.left);
  };
  auto rightInPage = [&](const char* name) {
    RECT r;
    GetWindowRect(page.Control(name), &r);
    MapWindowPoints(HWND_DESKTOP, page.Handle(), reinterpret_cast<POINT*>(&r), 2);
    return static_cast<int>(r.right);
  };
  const SIZE smallest = TProjectPage::MinimumSize();
  const int before = width("FEProcess");
  page.SetBounds(smallest.cx + 200, smallest.cy);
  EXPECT_EQ(width("FEProcess"), before + 200);
  for (const char* name : {"FEProcessBrowse", "STAppHint", "EDCmdLineParameters"})
    EXPECT_EQ(rightInPage(name), smallest.cx + 200 - Scaled(8)) << name;
  EXPECT_EQ(rightInPage("FEProcess"), rightInPage("FEProcessBrowse") - width("FEProcessBrowse"));
}

// "Attach to the running program", ticked by a click or by loading, takes the parameters
// away: a running program has its own. It opens the row under the application's name, the
// application's status after it.
TEST_F(ProjectPageTest, AttachingToTheRunningProgramDisablesTheParameters) {
  TProjectPage& page = Page();
  HWND box = page.Control("CBAttachRunning");
  EXPECT_EQ(ControlText(box), "Attach to the running program");
  EXPECT_TRUE(Enabled("EDCmdLineParameters"));
  SendMessageW(box, BM_CLICK, 0, 0);
  EXPECT_TRUE(page.Settings().CBAttachRunning);
  EXPECT_FALSE(Enabled("EDCmdLineParameters"));
  SendMessageW(box, BM_CLICK, 0, 0);
  EXPECT_FALSE(page.Settings().CBAttachRunning);
  EXPECT_TRUE(Enabled("EDCmdLineParameters"));
  page.SetSettings(EveryFieldChanged());
  EXPECT_FALSE(Enabled("EDCmdLineParameters"));

  auto bounds = [&](const char* name) {
    RECT r;
    GetWindowRect(page.Control(name), &r);
    MapWindowPoints(HWND_DESKTOP, page.Handle(), reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  RECT edit = bounds("FEProcess"), attach = bounds("CBAttachRunning"), hint = bounds("STAppHint"),
       parameters = bounds("EDCmdLineParameters");
  EXPECT_EQ(attach.left, edit.left);
  EXPECT_GE(attach.top, edit.bottom);
  EXPECT_LE(attach.bottom, parameters.top);
  EXPECT_GT(hint.left, attach.right);
  EXPECT_LT(hint.top, attach.bottom);
  EXPECT_GT(hint.bottom, attach.top);
}

// The browse button offers executables and puts the choice in the edit, whose status follows.
TEST_F(ProjectPageTest, BrowseButtonSetsTheApplication) {
  TProjectPage& page = Page();
  dialogs_.Answer = "C:\\missing\\app.exe";
  SendMessageW(page.Control("FEProcessBrowse"), BM_CLICK, 0, 0);
  EXPECT_EQ(dialogs_.LastRequest.Filter, "Executables (*.exe)|*.exe");
  EXPECT_EQ(page.Settings().FEProcess, "C:\\missing\\app.exe");
  EXPECT_EQ(ControlText(page.Control("STAppHint")), " Application file not found.");

  // A cancel keeps the name.
  dialogs_.Answer.reset();
  SendMessageW(page.Control("FEProcessBrowse"), BM_CLICK, 0, 0);
  EXPECT_EQ(dialogs_.LastRequest.FileName, "C:\\missing\\app.exe");
  EXPECT_EQ(page.Settings().FEProcess, "C:\\missing\\app.exe");
}

// The page's buttons and edits hand their requests to the main window.
TEST_F(ProjectPageTest, EventsReachTheMainWindow) {
  TProjectPage& page = Page();
  SendMessageW(page.Control("EDCustomPathsButton"), BM_CLICK, 0, 0);
  EXPECT_TRUE(customPathsAsked_);

  monitorChanged_ = false;
  SendMessageW(page.Control("CBMonitorEnabled"), BM_CLICK, 0, 0);
  EXPECT_TRUE(monitorChanged_);
  monitorChanged_ = false;
  SetControlText(page.Control("SEMonitorRefresh"), "5");
  EXPECT_TRUE(monitorChanged_);

  for (const char* name : {"FEProcess", "EDCustomPaths", "SESamplingDelay"}) {
    SCOPED_TRACE(name);
    menuEdit_ = nullptr;
    SendMessageW(page.Control(name), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(page.Control(name)),
                 MAKELPARAM(123, 45));
    EXPECT_EQ(menuEdit_, page.Control(name));
    EXPECT_EQ(menuAt_.x, 123);
    EXPECT_EQ(menuAt_.y, 45);
  }
}

}  // namespace
