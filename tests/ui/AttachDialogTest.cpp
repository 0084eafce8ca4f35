// The attach dialog, open for real and driven through its controls' messages, over a listing
// the test gives; and the main window attaching to the running demo, from the dialog and
// from a project that attaches to its running program.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RecordedMessages.h"
#include "TestSupport.h"
#include "WindowTests.h"
#include "engine/DebugProcess.h"
#include "engine/Profiler.h"
#include "foundation/StrUtils.h"
#include "foundation/Win32Text.h"
#include "project/Registry.h"
#include "ui/AttachDialog.h"
#include "ui/Controls.h"
#include "ui/FileDialogs.h"
#include "ui/MainForm.h"

namespace {

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

int RowCount(HWND dialog) { return static_cast<int>(SendMessageW(Item(dialog, kAttachList), LVM_GETITEMCOUNT, 0, 0)); }

std::string Cell(HWND dialog, int row, int column) { return ListItemText(Item(dialog, kAttachList), row, column); }

std::vector<std::string> Column(HWND dialog, int column) {
  std::vector<std::string> cells;
  for (int row = 0; row < RowCount(dialog); ++row) cells.push_back(Cell(dialog, row, column));
  return cells;
}

int ChosenRow(HWND dialog) {
  return static_cast<int>(
      SendMessageW(Item(dialog, kAttachList), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// The row showing the process id; -1 when none does.
int RowOf(HWND dialog, uint32_t id) {
  for (int row = 0; row < RowCount(dialog); ++row)
    if (Cell(dialog, row, 1) == std::to_string(id)) return row;
  return -1;
}

// As a click on the row does.
void ChooseRow(HWND dialog, int row) {
  LVITEMW state{};
  state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(Item(dialog, kAttachList), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
}

void Type(HWND dialog, const std::string& text) { SetControlText(Item(dialog, kAttachFilter), text); }

void Click(HWND dialog, int id) { SendMessageW(Item(dialog, id), BM_CLICK, 0, 0); }

bool AttachEnabled(HWND dialog) { return IsWindowEnabled(Item(dialog, kAttachOk)) != FALSE; }

const TAddressWidth kOwn = NativeAddressWidth();
const TAddressWidth kOther = kOwn == TAddressWidth::Bits64 ? TAddressWidth::Bits32 : TAddressWidth::Bits64;

class AttachDialog : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_WINDOWS(); }

  // Opens the dialog over Listing, lets drive work on it, then ends it with closeCommand
  // (posted, so it comes after whatever drive posted).
  std::optional<TProcessEntry> Run(int closeCommand, const std::function<void(HWND)>& drive) {
    TAttachDialogOptions options;
    options.ListProcesses = [this] {
      ++listings_;
      return Listing;
    };
    options.OnShown = [&](HWND dialog) {
      drive(dialog);
      PostMessageW(dialog, WM_COMMAND, closeCommand, 0);
    };
    return ChooseProcessToAttach(nullptr, options);
  }

  std::vector<TProcessEntry> Listing = {
      {300, "notepad.exe", "C:\\Windows\\notepad.exe", kOwn, "Notes.txt - Notepad"},
      {120, "Demo.exe", "C:\\Demo\\Demo.exe", kOwn, ""},
      {4711, "Legacy.exe", "C:\\Old\\Legacy.exe", kOther, "Legacy Accounts"},
  };
  int listings_ = 0;
  TRecordedMessages messages_;
};

// The list shows the model's rows and columns under its caption; typing filters at once.
TEST_F(AttachDialog, ListsTheProcessesAndFiltersAsTheFilterIsTyped) {
  std::wstring caption(64, L'\0');
  std::vector<std::string> headers, names, shown, afterTyping, title;
  bool attachAtFirst = true;
  Run(IDCANCEL, [&](HWND dialog) {
    caption.resize(static_cast<size_t>(GetWindowTextW(dialog, caption.data(), 64)));
    HWND header = reinterpret_cast<HWND>(SendMessageW(Item(dialog, kAttachList), LVM_GETHEADER, 0, 0));
    for (int column = 0; column < static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)); ++column) {
      wchar_t text[64] = {};
      HDITEMW item{};
      item.mask = HDI_TEXT;
      item.pszText = text;
      item.cchTextMax = 64;
      SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
      headers.push_back(FromWide(text));
    }
    names = Column(dialog, 0);
    shown = {Cell(dialog, 1, 0), Cell(dialog, 1, 1), Cell(dialog, 1, 2), Cell(dialog, 1, 3)};
    attachAtFirst = AttachEnabled(dialog);
    Type(dialog, "ACCOUNTS");
    afterTyping = Column(dialog, 0);
    title = Column(dialog, 3);
  });
  EXPECT_EQ(caption, L"Attach to Process");
  EXPECT_EQ(headers, (std::vector<std::string>{"Process", "Id", "Width", "Window Title"}));
  EXPECT_EQ(names, (std::vector<std::string>{"Demo.exe", "Legacy.exe", "notepad.exe"}));
  EXPECT_EQ(shown[0], "Legacy.exe");
  EXPECT_EQ(shown[1], "4711");
  EXPECT_EQ(shown[2], kOther == TAddressWidth::Bits32 ? "32-bit" : "64-bit");
  EXPECT_EQ(shown[3], "Legacy Accounts");
  EXPECT_FALSE(attachAtFirst);
  EXPECT_EQ(afterTyping, std::vector<std::string>{"Legacy.exe"});
  EXPECT_EQ(title, std::vector<std::string>{"Legacy Accounts"});
}

// A row chosen (by a click, or by a filter that leaves it first) is attached to by the
// Attach button, by Enter (the dialog's default) and by a double click; Cancel, by button or
// close box, attaches to nothing.
TEST_F(AttachDialog, AttachGivesTheChosenProcessAndCancelNothing) {
  std::optional<TProcessEntry> clicked = Run(IDCANCEL, [&](HWND dialog) {
    int row = RowOf(dialog, 300);
    ChooseRow(dialog, row);
    EXPECT_TRUE(AttachEnabled(dialog));
    EXPECT_EQ(ChosenRow(dialog), row);
    Click(dialog, kAttachOk);
  });
  ASSERT_TRUE(clicked.has_value());
  EXPECT_EQ(clicked->Id, 300u);
  EXPECT_EQ(clicked->Path, "C:\\Windows\\notepad.exe");

  std::optional<TProcessEntry> entered = Run(IDCANCEL, [&](HWND dialog) {
    Type(dialog, "demo");
    EXPECT_EQ(ChosenRow(dialog), 0);
    EXPECT_TRUE(AttachEnabled(dialog));
    // Enter in the filter, as IsDialogMessage turns it into the default button's command.
    PostMessageW(Item(dialog, kAttachFilter), WM_KEYDOWN, VK_RETURN, 0);
  });
  ASSERT_TRUE(entered.has_value());
  EXPECT_EQ(entered->Id, 120u);

  std::optional<TProcessEntry> doubleClicked = Run(IDCANCEL, [&](HWND dialog) {
    int row = RowOf(dialog, 120);
    ChooseRow(dialog, row);
    NMITEMACTIVATE activate{};
    activate.hdr = {Item(dialog, kAttachList), static_cast<UINT_PTR>(kAttachList), static_cast<UINT>(NM_DBLCLK)};
    activate.iItem = row;
    SendMessageW(dialog, WM_NOTIFY, kAttachList, reinterpret_cast<LPARAM>(&activate));
  });
  ASSERT_TRUE(doubleClicked.has_value());
  EXPECT_EQ(doubleClicked->Id, 120u);

  for (bool byCloseBox : {false, true}) {
    std::optional<TProcessEntry> cancelled = Run(IDCANCEL, [&](HWND dialog) {
      ChooseRow(dialog, 0);
      if (byCloseBox) SendMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    EXPECT_EQ(cancelled, std::nullopt) << "closed by the close box: " << byCloseBox;
  }
  EXPECT_TRUE(messages_.Errors.empty());
}

// Refresh lists again and keeps the chosen process chosen, wherever its row went; a click on
// a column's header sorts by it.
TEST_F(AttachDialog, RefreshKeepsTheChoiceAndHeadersSort) {
  std::vector<std::string> afterRefresh, byId;
  int chosenAfterRefresh = -1, refreshedRow = -2;
  Run(IDCANCEL, [&](HWND dialog) {
    ChooseRow(dialog, RowOf(dialog, 4711));
    Listing.push_back({50, "Calc.exe", "", kOwn, "Calculator"});
    Click(dialog, kAttachRefresh);
    afterRefresh = Column(dialog, 0);
    chosenAfterRefresh = ChosenRow(dialog);
    refreshedRow = RowOf(dialog, 4711);
    NMLISTVIEW click{};
    click.hdr = {Item(dialog, kAttachList), static_cast<UINT_PTR>(kAttachList), static_cast<UINT>(LVN_COLUMNCLICK)};
    click.iSubItem = 1;
    SendMessageW(dialog, WM_NOTIFY, kAttachList, reinterpret_cast<LPARAM>(&click));
    byId = Column(dialog, 1);
  });
  EXPECT_EQ(afterRefresh, (std::vector<std::string>{"Calc.exe", "Demo.exe", "Legacy.exe", "notepad.exe"}));
  EXPECT_EQ(chosenAfterRefresh, refreshedRow);
  EXPECT_EQ(byId, (std::vector<std::string>{"50", "120", "300", "4711"}));
}

// A process of the other width, or one that ended since it was listed, is refused in the
// error box, and the dialog stays open with the list as it now is.
TEST_F(AttachDialog, RefusedChoicesSayWhyAndKeepTheDialogOpen) {
  std::vector<std::string> afterGone;
  std::optional<TProcessEntry> result = Run(IDCANCEL, [&](HWND dialog) {
    ChooseRow(dialog, RowOf(dialog, 4711));
    Click(dialog, kAttachOk);
    EXPECT_TRUE(IsWindowVisible(dialog));
    ChooseRow(dialog, RowOf(dialog, 120));
    Listing.erase(Listing.begin() + 1);
    Click(dialog, kAttachOk);
    afterGone = Column(dialog, 0);
    EXPECT_FALSE(AttachEnabled(dialog));
  });
  EXPECT_EQ(result, std::nullopt);
  ASSERT_EQ(messages_.Errors.size(), 2u);
  EXPECT_EQ(messages_.Errors[0], WidthMismatchMessage("C:\\Old\\Legacy.exe", kOther));
  EXPECT_EQ(messages_.Errors[1], "\"Demo.exe\" (process 120) is no longer running.");
  EXPECT_EQ(afterGone, (std::vector<std::string>{"Legacy.exe", "notepad.exe"}));
}

// A program started as a user would have started it; ended with the test.
class TRunningProgram {
 public:
  explicit TRunningProgram(std::wstring commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_))
      info_ = {};
  }
  ~TRunningProgram() { End(); }
  TRunningProgram(const TRunningProgram&) = delete;
  TRunningProgram& operator=(const TRunningProgram&) = delete;

  bool Started() const { return info_.hProcess != nullptr; }
  uint32_t Id() const { return info_.dwProcessId; }
  bool Running() const { return Started() && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }
  // Ended and its handles closed, so that its id names no process.
  void End() {
    if (!Started()) return;
    TerminateProcess(info_.hProcess, 1);
    WaitForSingleObject(info_.hProcess, 30000);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
    info_ = {};
  }
  // Until a program with windows waits for input, its main window shown.
  void WaitUntilIdle() const { WaitForInputIdle(info_.hProcess, 30000); }

 private:
  PROCESS_INFORMATION info_{};
};

// The demo, past its start-up as a program one attaches to is.
// The demo under a name of its own: other tests run the demo meanwhile, and a name must
// find this one alone.
class TRunningDemo : public TRunningProgram {
 public:
  explicit TRunningDemo(const std::string& arguments)
      : TRunningProgram(L"\"" + ToWide(TestProgramFolder()) + L"DialogDemo.exe\" " + ToWide(arguments)) {
    Sleep(1000);
  }
};

// A program's main window gives its row the window's title; a console program has none.
TEST(ProcessTitles, AProgramWithAWindowIsListedWithItsTitle) {
  SKIP_WITHOUT_WINDOWS();
  TRunningProgram notepad(L"notepad.exe");
  if (!notepad.Started()) GTEST_SKIP() << "no notepad.exe to start here (error " << GetLastError() << ")";
  notepad.WaitUntilIdle();
  TRunningDemo demo("12");
  ASSERT_TRUE(demo.Started());
  std::string notepadTitle = "(not listed)", demoTitle = "(not listed)";
  for (const TProcessEntry& process : AttachableProcesses()) {
    if (process.Id == notepad.Id()) notepadTitle = process.Title;
    if (process.Id == demo.Id()) demoTitle = process.Title;
  }
  EXPECT_NE(notepadTitle.find("Notepad"), std::string::npos) << notepadTitle;
  EXPECT_EQ(demoTitle, "");
}

// A lambda would not be stdcall on 32-bit Windows.
BOOL CALLBACK NoteAttachDialog(HWND window, LPARAM found) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (lstrcmpW(name, kAttachDialogClass) != 0 || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// The attach dialog of this thread, once the main window has opened it.
HWND OpenAttachDialog() {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), &NoteAttachDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

class AttachFromTheWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_WINDOWS();
    services_.Registry = &registry_;
    services_.Dialogs = &dialogs_;
    services_.CPUUsage = &cpu_;
    services_.SystemAffinity = &affinity_;
    form_ = std::make_unique<TMainForm>(GetModuleHandleW(nullptr), services_);
    form_->Show(SW_SHOWNOACTIVATE);
  }
  void TearDown() override {
    if (stopper_.joinable()) stopper_.join();
    form_.reset();
  }

  void Command(int id) { SendMessageW(form_->Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0); }

  // At the run's first pump notes what the window allows during the run, and has Stop
  // pressed half a second later, from a thread of its own: a message posted then waits behind
  // nothing, where a timer's would wait behind every other message of the run.
  void StopSoonAfterStart() {
    duringRun_ = std::make_unique<TPostedCheck>([this] {
      TProfiler* profiler = form_->CurrentProfiler();
      if (profiler == nullptr) return;
      attachEnabledDuringRun_ = form_->ActionEnabled(ACAttachToProcess);
      attachedTo_ = profiler->AttachProcessId;
      stopper_ = std::thread([window = form_->Handle()] {
        Sleep(500);
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(ACStop, 0), 0);
      });
    });
    duringRun_->Post();
  }

  // The page's project attaches to its running program when ticked.
  void SetProject(const std::string& application, bool attachRunning) {
    TProjectSettings page = form_->ProjectPage().Settings();
    page.FEProcess = application;
    page.EDCmdLineParameters = "60";
    page.CBAttachRunning = attachRunning;
    form_->ProjectPage().SetSettings(page);
  }

  TMemoryRegistry registry_;
  class TNoDialogs : public TFileDialogs {
   public:
    std::optional<std::string> Open(HWND, const TFileDialogRequest&) override { return {}; }
    std::optional<std::string> Save(HWND, const TFileDialogRequest&) override { return {}; }
    std::optional<std::string> BrowseFolder(HWND, const std::string&, const std::string&) override { return {}; }
  } dialogs_;
  TRecordedMessages messages_;
  TCPUUsageAvailability cpu_{true, true};
  uint32_t affinity_ = 0xF;
  TMainFormServices services_;
  std::unique_ptr<TMainForm> form_;
  std::unique_ptr<TPostedCheck> duringRun_;
  std::thread stopper_;
  bool attachEnabledDuringRun_ = true;
  uint32_t attachedTo_ = 0;
};

// Profiler > Attach to Process...: the demo found by its name in the dialog, sampled until
// Stop, which lets it run on; the results page shows the run.
TEST_F(AttachFromTheWindow, TheDialogsChoiceIsProfiledUntilStopAndRunsOn) {
  TRunningDemo demo("12");
  ASSERT_TRUE(demo.Started());
  std::vector<std::string> filtered;
  TPostedCheck choose([&] {
    HWND dialog = OpenAttachDialog();
    ASSERT_NE(dialog, nullptr);
    Type(dialog, "Demo");
    filtered = Column(dialog, 0);
    int row = RowOf(dialog, demo.Id());
    ASSERT_GE(row, 0);
    ChooseRow(dialog, row);
    Click(dialog, kAttachOk);
  });
  choose.Post();
  StopSoonAfterStart();
  Command(ACAttachToProcess);
  form_->WaitForRun();
  for (const std::string& name : filtered) EXPECT_NE(LowerCase(name).find("demo"), std::string::npos) << name;
  EXPECT_TRUE(messages_.Errors.empty()) << messages_.Errors.front();
  EXPECT_EQ(attachedTo_, demo.Id());
  EXPECT_FALSE(attachEnabledDuringRun_);
  ASSERT_EQ(form_->ResultsPageCount(), 1u);
  TResultsPage& page = form_->ResultsPageAt(0);
  EXPECT_EQ(page.Caption().rfind("DialogDemo.exe - ", 0), 0u) << page.Caption();
  EXPECT_GT(page.Data().TotalProfilingSamples, 0);
  EXPECT_TRUE(demo.Running());
  EXPECT_TRUE(form_->ActionEnabled(ACAttachToProcess));
}

// A process that ended between its listing and the attach is refused with the reason; the
// dialog stays open for another choice, and no run starts.
TEST_F(AttachFromTheWindow, AProcessEndedSinceItWasListedIsRefused) {
  TRunningDemo demo("12");
  ASSERT_TRUE(demo.Started());
  const uint32_t id = demo.Id();
  bool stillOpen = false;
  TPostedCheck choose([&] {
    HWND dialog = OpenAttachDialog();
    ASSERT_NE(dialog, nullptr);
    Type(dialog, "Demo");
    int row = RowOf(dialog, id);
    ASSERT_GE(row, 0);
    ChooseRow(dialog, row);
    demo.End();
    Click(dialog, kAttachOk);
    stillOpen = IsWindowVisible(dialog) != FALSE;
    EXPECT_EQ(RowOf(dialog, id), -1);
    Click(dialog, kAttachCancel);
  });
  choose.Post();
  Command(ACAttachToProcess);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(messages_.Errors,
            std::vector<std::string>{"\"DialogDemo.exe\" (process " + std::to_string(id) + ") is no longer running."});
  EXPECT_EQ(form_->ResultsPageCount(), 0u);
  EXPECT_EQ(form_->CurrentProfiler(), nullptr);
}

// A project ticked "Attach to the running program" starts no program: Start attaches to the
// one running its application's file name, and says so when none runs (the file need not
// exist then).
TEST_F(AttachFromTheWindow, AProjectAttachesToItsRunningProgram) {
  SetProject(TestProgramFolder() + "NotRunning.exe", true);
  Command(ACStart);
  EXPECT_EQ(messages_.Errors, std::vector<std::string>{"No running process is named \"NotRunning.exe\" "
                                                       "(Profiler > Attach to Process... lists them)"});
  EXPECT_EQ(form_->ResultsPageCount(), 0u);
  messages_.Errors.clear();

  TRunningDemo demo("12");
  ASSERT_TRUE(demo.Started());
  SetProject("C:\\Elsewhere\\DialogDemo.exe", true);
  StopSoonAfterStart();
  Command(ACStart);
  form_->WaitForRun();
  EXPECT_TRUE(messages_.Errors.empty()) << messages_.Errors.front();
  EXPECT_EQ(attachedTo_, demo.Id());
  ASSERT_EQ(form_->ResultsPageCount(), 1u);
  EXPECT_GT(form_->ResultsPageAt(0).Data().TotalProfilingSamples, 0);
  EXPECT_TRUE(demo.Running());
}

}  // namespace
