// The main window driven through its messages, with the registry in memory and the file
// dialogs answered by the test.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <deque>
#include <functional>
#include <fstream>
#include <thread>
#include <tuple>

#include "../results/ResultsModelSupport.h"
#include "HTTPTestClient.h"
#include "WindowTests.h"
#include "RecordedMessages.h"
#include "TestSupport.h"
#include "foundation/FileSystem.h"
#include "foundation/Messages.h"
#include "foundation/Streams.h"
#include "foundation/Win32Text.h"
#include "engine/Profiler.h"
#include "project/ProjectFile.h"
#include "results/ResultsXml.h"
#include "ui/ClosableTabs.h"
#include "ui/Controls.h"
#include "ui/MainForm.h"

namespace {



// Answers the dialogs with the files queued, nothing (a cancel) when none is left.
class TScriptedDialogs : public TFileDialogs {
 public:
  std::deque<std::string> Answers;
  std::vector<TFileDialogRequest> Requests;
  std::optional<std::string> Open(HWND, const TFileDialogRequest& request) override { return Next(request); }
  std::optional<std::string> Save(HWND, const TFileDialogRequest& request) override { return Next(request); }
  std::optional<std::string> BrowseFolder(HWND, const std::string&, const std::string&) override { return {}; }

 private:
  std::optional<std::string> Next(const TFileDialogRequest& request) {
    Requests.push_back(request);
    if (Answers.empty()) return std::nullopt;
    std::string answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
};

void WriteFile(const std::string& name, std::string_view text) {
  std::ofstream out(name, std::ios::binary);
  out << text;
}

std::string MenuItemText(HMENU menu, UINT position) {
  wchar_t text[256] = {};
  GetMenuStringW(menu, position, text, 256, MF_BYPOSITION);
  return FromWide(text);
}

std::vector<std::string> MenuTexts(HMENU menu) {
  std::vector<std::string> texts;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    std::string text = MenuItemText(menu, static_cast<UINT>(i));
    texts.push_back(text.empty() ? "-" : text);
  }
  return texts;
}

bool MenuItemChecked(HWND window, int id) {
  return (GetMenuState(GetMenu(window), static_cast<UINT>(id), MF_BYCOMMAND) & MF_CHECKED) != 0;
}

bool MenuItemGrayed(HWND window, int id) {
  return (GetMenuState(GetMenu(window), static_cast<UINT>(id), MF_BYCOMMAND) & MF_GRAYED) != 0;
}

void Command(const TMainForm& form, int id) { SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0); }

class MainForm : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_WINDOWS();
    services_.Registry = &registry_;
    services_.Dialogs = &dialogs_;
    services_.CPUUsage = &cpu_;
    services_.SystemAffinity = &affinity_;
  }
  std::unique_ptr<TMainForm> NewForm() {
    // An earlier form's end asked this thread to quit; a modal loop here would end at once.
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    auto form = std::make_unique<TMainForm>(GetModuleHandleW(nullptr), services_);
    form->Show(SW_SHOWNOACTIVATE);
    return form;
  }

  TMemoryRegistry registry_;
  TScriptedDialogs dialogs_;
  TRecordedMessages messages_;
  TCPUUsageAvailability cpu_{true, true};
  uint32_t affinity_ = 0xF;
  TMainFormServices services_;
  TTempDir temp_;
};

// The window as it first opens: caption, menus in their order, defaults, action states, panels.
TEST_F(MainForm, OpensWithItsMenusDefaultsAndPanels) {
  auto form = NewForm();
  EXPECT_EQ(ControlText(form->Handle()), "Tarvix");
  HMENU menu = GetMenu(form->Handle());
  EXPECT_EQ(MenuTexts(menu), (std::vector<std::string>{"File", "Profiler", "Options", "Tools", "?"}));
  EXPECT_EQ(MenuTexts(GetSubMenu(menu, 0)),
            (std::vector<std::string>{"Load Profiling Project...\tCtrl+F11", "Save Profiling Project...\tCtrl+S",
                                      "Recent Projects", "-", "Load Profiling Results...", "Save Profiling Results...",
                                      "Export Profiling Results...", "-", "Exit\tAlt+F4"}));
  EXPECT_EQ(MenuTexts(GetSubMenu(menu, 1)),
            (std::vector<std::string>{"Start Profiling\tF9", "Attach to Process...", "-", "Pause Profiling\tNum Lock",
                                      "Stop Profiling\tCtrl+F2", "-", "Close Results Page\tCtrl+F4",
                                      "Close All Results\tShift+Ctrl+F4", "-", "Merge Results...",
                                      "Compare With...", "-",
                                      "Hot Spots\tCtrl+1", "Call Tree\tCtrl+2", "Flame Graph\tCtrl+3"}));
  EXPECT_EQ(MenuTexts(GetSubMenu(menu, 4)),
            (std::vector<std::string>{"Help\tF1", "Website...", "-", "About..."}));
  EXPECT_EQ(form->ProjectPage().Settings().SESamplingFrequency, 1000);
  EXPECT_FALSE(form->ActionEnabled(ACPause));
  EXPECT_FALSE(form->ActionEnabled(ACStop));
  // Attaching is open whenever starting is.
  EXPECT_TRUE(form->ActionEnabled(ACAttachToProcess));
  EXPECT_FALSE(MenuItemGrayed(form->Handle(), ACAttachToProcess));
  // The results commands in the project page's states.
  for (TActionId id : {ACCloseResultsTab, ACCloseAllResults, ACSaveResults, ACExportResults, ACMergeResults,
                       ACCompareWith, ACViewCallTree})
    EXPECT_FALSE(form->ActionEnabled(id)) << id;
  EXPECT_TRUE(MenuItemGrayed(form->Handle(), ACStop));
  EXPECT_EQ(SendMessageW(form->Toolbar(), TB_ISBUTTONENABLED, ACStop, 0), 0);
  EXPECT_TRUE(MenuItemChecked(form->Handle(), ACShowBars));
  EXPECT_TRUE(MenuItemChecked(form->Handle(), ACShowSource));
  EXPECT_FALSE(MenuItemChecked(form->Handle(), ACShowCallers));
  EXPECT_EQ(form->StatusText(TMainForm::spMode), "Design");
  EXPECT_EQ(form->StatusText(TMainForm::spSamples), "---");
  EXPECT_EQ(form->StatusText(TMainForm::spBanner), TMainForm::kBanner);
  EXPECT_EQ(form->StatusText(TMainForm::spClock).size(), std::string("hh:nn:ss - dd/mm/yyyy").size());
  EXPECT_FALSE(IsWindowVisible(form->ResultsDepth()));
  EXPECT_FALSE(IsWindowVisible(form->ResultsFilter()));
  MINMAXINFO limits{};
  SendMessageW(form->Handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, Scaled(646));
  EXPECT_EQ(limits.ptMinTrackSize.y, Scaled(717));
}

// A checked command flips through the menu and through its toolbar button alike.
TEST_F(MainForm, CheckedCommandsFlipFromMenuAndToolbar) {
  auto form = NewForm();
  Command(*form, ACShowCallers);
  EXPECT_TRUE(form->ActionChecked(ACShowCallers));
  EXPECT_TRUE(MenuItemChecked(form->Handle(), ACShowCallers));
  EXPECT_NE(SendMessageW(form->Toolbar(), TB_ISBUTTONCHECKED, ACShowCallers, 0), 0);
  // A toolbar click has flipped the button before the command arrives.
  SendMessageW(form->Toolbar(), TB_CHECKBUTTON, ACShowBars, MAKELPARAM(FALSE, 0));
  SendMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(ACShowBars, 0), reinterpret_cast<LPARAM>(form->Toolbar()));
  EXPECT_FALSE(form->ActionChecked(ACShowBars));
  EXPECT_FALSE(MenuItemChecked(form->Handle(), ACShowBars));
}

// About names the product; help without its file says so once and is disabled from then on.
TEST_F(MainForm, AboutAndMissingHelp) {
  auto form = NewForm();
  Command(*form, ACAbout);
  ASSERT_EQ(messages_.Informations.size(), 1u);
  EXPECT_EQ(messages_.Informations[0].rfind("Tarvix ", 0), 0u);
  EXPECT_NE(messages_.Informations[0].find("\r\n\r\nExperimental Software, use at your own risks!\r\nSee Help for "
                                           "complete credits"),
            std::string::npos);
  Command(*form, ACHelp);
  Command(*form, ACHelp);
  EXPECT_EQ(messages_.Errors, std::vector<std::string>{"Help File not found."});
  EXPECT_FALSE(form->ActionEnabled(ACHelp));
  EXPECT_TRUE(MenuItemGrayed(form->Handle(), ACHelp));
}

// A project loaded fills the page, names the window and heads the recent list; saving a
// changed control writes its key over the file.
TEST_F(MainForm, LoadChangeAndSaveAProject) {
  TProjectSettings stored;
  stored.FEProcess = "C:\\Work\\App.exe";
  stored.EDCmdLineParameters = "-fast \"two words\"";
  stored.SESamplingFrequency = 500;
  stored.Stop = TSampleStop::Limited;
  stored.SECollectLength = 30;
  stored.CBAutoTerminate = true;
  stored.CBUsePaths = 21;  // Delphi 7
  stored.CBIgnoreApplicationIdle = true;
  stored.TarvixAffinity = 0x3;
  stored.ApplicationAffinity = 0x4;
  std::string file = temp_.File("App.txp");
  SaveProjectFile(file, stored);

  auto form = NewForm();
  dialogs_.Answers.push_back(file);
  Command(*form, ACLoadProject);
  EXPECT_TRUE(messages_.Errors.empty());
  EXPECT_EQ(form->ProjectPage().Settings(), stored);
  EXPECT_EQ(ControlText(form->Handle()), "Tarvix - App.txp");
  EXPECT_EQ(form->ProjectVersion(), kProjectFileVersion);
  EXPECT_EQ(form->RecentProjects().Files(), std::vector<std::string>{file});
  EXPECT_TRUE(IsWindowEnabled(form->ProjectPage().Control("SECollectLength")));

  TProjectSettings changed = stored;
  changed.SESamplingFrequency = 200;
  form->ProjectPage().SetSettings(changed);
  std::string saved = temp_.File("Other.txp");
  dialogs_.Answers.push_back(saved);
  Command(*form, ACSaveProject);
  ASSERT_EQ(dialogs_.Requests.size(), 2u);
  EXPECT_EQ(dialogs_.Requests[1].FileName, file);  // the save proposes the current project
  EXPECT_EQ(dialogs_.Requests[1].Filter, "Tarvix Project (*.txp)|*.txp|All Files (*.*)|*.*");
  EXPECT_NE(FileText(saved).find("SESamplingFrequency_Value=200"), std::string::npos);
  EXPECT_EQ(ControlText(form->Handle()), "Tarvix - Other.txp");
  EXPECT_EQ(form->RecentProjects().Files(), (std::vector<std::string>{saved, file}));

  // The recent menu's second entry loads the first project again.
  Command(*form, MIRecentFirst + 1);
  EXPECT_EQ(form->ProjectPage().Settings(), stored);
  EXPECT_EQ(form->ProjectFileName(), file);
}

// A file that cannot be a project, or is missing, leaves the window as it was.
TEST_F(MainForm, RefusedProjectChangesNothing) {
  auto form = NewForm();
  TProjectSettings before = form->ProjectPage().Settings();
  std::string binary = temp_.File("binary.txp");
  WriteFile(binary, std::string("MZ\0\0\x90\0", 6));
  for (const std::string& file : {binary, temp_.File("missing.txp")}) {
    SCOPED_TRACE(file);
    messages_.Errors.clear();
    EXPECT_FALSE(form->LoadProject(file));
    EXPECT_EQ(messages_.Errors.size(), 1u);
    EXPECT_EQ(form->ProjectPage().Settings(), before);
    EXPECT_EQ(ControlText(form->Handle()), "Tarvix");
    EXPECT_TRUE(form->RecentProjects().Files().empty());
  }
  EXPECT_EQ(messages_.Errors.back(), "Couldn't load file!");
}

// A cancelled dialog changes nothing.
TEST_F(MainForm, CancelledDialogsChangeNothing) {
  auto form = NewForm();
  Command(*form, ACLoadProject);
  Command(*form, ACSaveProject);
  EXPECT_EQ(dialogs_.Requests.size(), 2u);
  EXPECT_EQ(ControlText(form->Handle()), "Tarvix");
  EXPECT_TRUE(form->RecentProjects().Files().empty());
}

// Preferences, the window's placement and the recent list outlive the window.
TEST_F(MainForm, PreferencesSurviveARestart) {
  std::string file = temp_.File("App.txp");
  SaveProjectFile(file, TProjectSettings{});
  RECT placed{};
  {
    auto form = NewForm();
    ASSERT_TRUE(form->LoadProject(file));
    Command(*form, ACShowCallers);
    Command(*form, ACShowSource);
    Command(*form, ACShowLineNumbersInSource);
    Command(*form, ACFlameRootAtTop);
    TProjectSettings page = form->ProjectPage().Settings();
    page.EDCustomPaths = "C:\\Src;$(DELPHI)\\Lib";
    page.CBUsePaths = kCustomPathsOnly;
    page.CBIncludeAppPath = false;
    page.SEMonitorPort = 8080;
    form->ProjectPage().SetSettings(page);
    SetWindowPos(form->Handle(), nullptr, 40, 30, Scaled(700), Scaled(720), SWP_NOZORDER);
    GetWindowRect(form->Handle(), &placed);
    SendMessageW(form->Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(form->Handle(), nullptr);
  }
  auto form = NewForm();
  EXPECT_TRUE(form->ActionChecked(ACShowCallers));
  EXPECT_FALSE(form->ActionChecked(ACShowSource));
  EXPECT_TRUE(form->ActionChecked(ACShowLineNumbersInSource));
  EXPECT_TRUE(form->ActionChecked(ACFlameRootAtTop));
  TProjectSettings page = form->ProjectPage().Settings();
  EXPECT_EQ(page.EDCustomPaths, "C:\\Src;$(DELPHI)\\Lib");
  EXPECT_EQ(page.CBUsePaths, kCustomPathsOnly);
  EXPECT_FALSE(page.CBIncludeAppPath);
  EXPECT_EQ(page.SEMonitorPort, 8080);
  EXPECT_EQ(form->RecentProjects().Files(), std::vector<std::string>{file});
  RECT now{};
  GetWindowRect(form->Handle(), &now);
  EXPECT_EQ(now.left, placed.left);
  EXPECT_EQ(now.right - now.left, placed.right - placed.left);
}

// The edit menu enables what the edit under it can do.
TEST_F(MainForm, EditMenuFollowsTheEdit) {
  auto form = NewForm();
  HWND edit = form->ProjectPage().Control("EDCmdLineParameters");
  ASSERT_NE(edit, nullptr);
  SetControlText(edit, "-a -b");
  SendMessageW(edit, EM_SETSEL, 0, 0);
  form->PrepareEditMenu(edit);
  EXPECT_FALSE(form->ActionEnabled(ACStdCopy));
  EXPECT_FALSE(form->ActionEnabled(ACStdCut));
  SendMessageW(edit, EM_SETSEL, 0, 2);
  form->PrepareEditMenu(edit);
  EXPECT_TRUE(form->ActionEnabled(ACStdCopy));
  Command(*form, ACStdCut);
  EXPECT_EQ(ControlText(edit), " -b");
  form->PrepareEditMenu(form->Toolbar());
  for (TActionId id : {ACStdCut, ACStdCopy, ACStdPaste, ACStdUndo}) EXPECT_FALSE(form->ActionEnabled(id));
}

// The search paths follow the page and the global paths; a unit's source is found in them.
TEST_F(MainForm, SearchPathsFindTheSource) {
  auto form = NewForm();
  CreateDirectoryW(ToWide(temp_.File("src")).c_str(), nullptr);
  WriteFile(temp_.File("src\\Main.pas"), "unit Main;");
  TProjectSettings page = form->ProjectPage().Settings();
  page.CBUsePaths = kCustomPathsOnly;
  page.EDCustomPaths = temp_.File("nowhere") + ";" + temp_.File("src");
  form->ProjectPage().SetSettings(page);
  form->PrepareSearchPaths(true);
  EXPECT_EQ(form->SearchPathList(), (std::vector<std::string>{temp_.File("nowhere"), temp_.File("src")}));
  EXPECT_EQ(form->FindSourceFile("Main"), temp_.File("src\\Main.pas"));
  EXPECT_EQ(form->FindSourceFile("Missing"), "");
}

}  // namespace

namespace {

// The folder of the test program, where the demo and its MAP are copied.
void SetApplication(TMainForm& form, const std::string& fileName, const std::string& parameters) {
  TProjectSettings page = form.ProjectPage().Settings();
  page.FEProcess = fileName;
  page.EDCmdLineParameters = parameters;
  form.ProjectPage().SetSettings(page);
}

}  // namespace

// Nothing to run: the error box says why and nothing starts.
TEST_F(MainForm, StartRefusesAMissingApplication) {
  auto form = NewForm();
  Command(*form, ACStart);
  SetApplication(*form, temp_.File("gone.exe"), "");
  Command(*form, ACStart);
  EXPECT_EQ(messages_.Errors,
            (std::vector<std::string>{"You forgot to specify the application to be profiled!",
                                      "Couldn't find the application to profile \"" + temp_.File("gone.exe") +
                                          "\"... executable deleted?"}));
  EXPECT_EQ(form->ResultsPageCount(), 0u);
  EXPECT_EQ(form->StatusText(TMainForm::spMode), "Design");
}

// The top-level node or child of that caption; fails the test when there is none.
TResultsNode& NodeNamed(const TResultsNodes& nodes, const std::string& caption) {
  for (const auto& node : nodes)
    if (node->Caption() == caption) return *node;
  ADD_FAILURE() << "no node " << caption;
  throw std::runtime_error("no node " + caption);
}
TResultsNode& ChildNamed(const TResultsNode& parent, const std::string& caption) {
  for (int i = 0; i < parent.ChildCount(); ++i)
    if (parent.Child(i)->Caption() == caption) return *parent.Child(i);
  ADD_FAILURE() << "no child " << caption;
  throw std::runtime_error("no child " + caption);
}

// A run of the demo from the window ends in a results page of its samples, the window back
// in design. The hot procedure shows the file its MAP names, found in the program's "src"
// folder, at its line.
TEST_F(MainForm, ARunOpensItsResultsPage) {
  auto form = NewForm();
  SetApplication(*form, TestProgramFolder() + "Demo.exe", "1");
  Command(*form, ACStart);
  form->WaitForRun();
  EXPECT_TRUE(messages_.Errors.empty()) << messages_.Errors.front();
  ASSERT_EQ(form->ResultsPageCount(), 1u);
  TResultsPage& page = form->ResultsPageAt(0);
  EXPECT_EQ(page.Caption().rfind("Demo.exe - ", 0), 0u);
  EXPECT_GT(page.Data().TotalProfilingSamples, 0);
  EXPECT_EQ(form->ActiveResultsPage(), &page);
  EXPECT_EQ(form->StatusText(TMainForm::spMode), "Design & Analysis");
  EXPECT_NE(form->StatusText(TMainForm::spSamples).find(" samples"), std::string::npos);
  EXPECT_NE(form->StatusHint().find("samples collected\r\n"), std::string::npos);
  EXPECT_EQ(form->CurrentProfiler(), nullptr);
  EXPECT_TRUE(form->ActionEnabled(ACStart));
  EXPECT_FALSE(form->ActionEnabled(ACStop));
  EXPECT_TRUE(IsWindowEnabled(form->ProjectPage().Handle()));

  TResultsNode& exe = NodeNamed(page.Tree().TopNodes(), "Demo.exe");
  page.TreeView().SetExpanded(exe, true);
  TResultsNode& unit = ChildNamed(exe, "HotSpot");
  page.TreeView().SetExpanded(unit, true);
  TResultsNode& crunch = ChildNamed(unit, "CrunchNumbers");
  page.TreeView().Select(&crunch);
  EXPECT_EQ(page.Source().Hint(), TestProgramFolder() + "src\\HotSpot.c");
  EXPECT_NE(page.Source().Text().find("CrunchNumbers"), std::string::npos) << page.Source().Text();
  EXPECT_GT(page.Source().MarkedLine(), 0);
  EXPECT_TRUE(IsWindowVisible(form->ResultsDepth()));
  EXPECT_EQ(form->ActionCaption(ACCloseResultsTab), "Close " + page.Caption());

  // The depth box, on the toolbar, turns the tree to the procedures of all units ("Units",
  // filter "All"): the demo's hot spot leads.
  SendMessageW(form->ResultsDepth(), CB_SETCURSEL, 2, 0);
  SendMessageW(form->Toolbar(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(form->ResultsDepth()), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(form->ResultsDepth()));
  EXPECT_EQ(ControlText(form->ResultsFilter()), "All");
  ASSERT_GT(page.Tree().TopCount(), 0);
  EXPECT_EQ(page.Tree().Top(0)->Caption(), "CrunchNumbers");

  // Recorded with call stacks: the call tree (Ctrl+2) opens along main > ProcessBlock, which
  // spends a quarter of the run in its own loop, opened on CrunchNumbers.
  ASSERT_TRUE(page.HasStacks());
  Command(*form, ACViewCallTree);
  ASSERT_EQ(page.View(), TPageView::CallTree);
  const TCallTreeRows& rows = page.CallTreeRows();
  const int selected = rows.Selected();
  ASSERT_GE(selected, 0);
  std::string path;
  for (const std::string& name : rows.PathOf(selected)) path += name + " > ";
  EXPECT_NE(path.find(".main > Worker.ProcessBlock > "), std::string::npos) << path;
  ASSERT_TRUE(rows.IsExpanded(selected));
  EXPECT_EQ(rows.Text(selected + 1, TCallTreeRows::kEntity), "HotSpot.CrunchNumbers");
  // The thread box lists all threads, then the main thread; choosing it filters the views.
  ASSERT_TRUE(IsWindowVisible(form->ResultsThread()));
  ASSERT_EQ(SendMessageW(form->ResultsThread(), CB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(ControlText(form->ResultsThread()).rfind("All threads: ", 0), 0u);
  SendMessageW(form->ResultsThread(), CB_SETCURSEL, 1, 0);
  SendMessageW(form->Toolbar(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(form->ResultsThread()), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(form->ResultsThread()));
  EXPECT_EQ(ControlText(form->ResultsThread()).rfind("Main (", 0), 0u);
  EXPECT_EQ(page.StackFilter().Thread, std::optional<uint16_t>(0));
  // "Own Code" charges library time to the program's own procedures, and says so.
  SendMessageW(form->OwnCodeButton(), BM_CLICK, 0, 0);
  EXPECT_TRUE(page.OwnCode());
  EXPECT_EQ(form->StatusText(TMainForm::spBanner).rfind("Own Code: ", 0), 0u);
  SendMessageW(form->OwnCodeButton(), BM_CLICK, 0, 0);
  EXPECT_FALSE(page.OwnCode());
  Command(*form, ACViewHotSpots);
  EXPECT_EQ(page.View(), TPageView::HotSpots);
  // File > Export writes the format the name says: a flame graph, of the main thread chosen.
  dialogs_.Answers = {temp_.File("Demo.svg")};
  Command(*form, ACExportResults);
  EXPECT_TRUE(messages_.Errors.empty()) << messages_.Errors.front();
  std::ifstream svg(temp_.File("Demo.svg"));
  std::string svgText((std::istreambuf_iterator<char>(svg)), std::istreambuf_iterator<char>());
  EXPECT_NE(svgText.find("CrunchNumbers"), std::string::npos);
  EXPECT_EQ(svgText.rfind("<?xml", 0), 0u);

  // Saved and loaded again, the results show the same tree.
  std::string saved = temp_.File("Demo.txr");
  dialogs_.Answers = {saved, saved};
  Command(*form, ACSaveResults);
  Command(*form, ACLoadResults);
  ASSERT_EQ(form->ResultsPageCount(), 2u);
  TResultsPage& loaded = form->ResultsPageAt(1);
  EXPECT_EQ(loaded.Caption(), "Demo.txr");
  SendMessageW(form->ResultsDepth(), CB_SETCURSEL, 2, 0);
  SendMessageW(form->Toolbar(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(form->ResultsDepth()), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(form->ResultsDepth()));
  ASSERT_EQ(loaded.Tree().TopCount(), page.Tree().TopCount());
  for (int i = 0; i < page.Tree().TopCount(); ++i) {
    EXPECT_EQ(loaded.Tree().Top(i)->Caption(), page.Tree().Top(i)->Caption());
    EXPECT_EQ(loaded.Tree().Top(i)->Tag(), page.Tree().Top(i)->Tag());
  }
  Command(*form, ACCloseResultsTab);
  ASSERT_EQ(form->ResultsPageCount(), 1u);
  form->ActivatePage(1);

  Command(*form, ACCloseResultsTab);
  EXPECT_EQ(form->ResultsPageCount(), 0u);
  EXPECT_EQ(form->ActionCaption(ACCloseResultsTab), "Close Results Page");
  EXPECT_FALSE(form->ActionEnabled(ACCloseResultsTab));
  EXPECT_FALSE(IsWindowVisible(form->ResultsDepth()));
}

// "Leave out waiting threads" on the project page holds for the stack views of the results
// pages opened afterwards.
TEST_F(MainForm, TheProjectsWaitingOptionFiltersTheStackViews) {
  auto form = NewForm();
  TProjectSettings page = form->ProjectPage().Settings();
  page.CBRunningOnly = true;
  form->ProjectPage().SetSettings(page);
  TResultsPage& opened = form->OpenResultsPage(std::make_unique<TRunResults>(), "run.txr", false);
  EXPECT_TRUE(opened.StackFilter().RunningOnly);
}

// During a run only pause and stop are open (nothing that would open a modal window, whose
// loop would hold the program, or change what the run uses); the Pause key pauses and
// resumes; Stop ends the run early. With "Keep only one Results page" the run first closes
// the others.
TEST_F(MainForm, PauseAndStopDuringARun) {
  auto form = NewForm();
  form->OpenResultsPage(std::make_unique<TRunResults>(), "old.txr", false);
  Command(*form, ACKeepOnlyOneResult);
  SetApplication(*form, TestProgramFolder() + "Demo.exe", "60");
  struct TSeen {
    bool Running = false, StartEnabled = true, StopEnabled = false, PageEnabled = true, Paused = false,
         PauseChecked = false, Resumed = true;
    std::vector<int> modalEnabled;
  } seen;
  TPostedCheck duringRun([&] {
    seen.Running = form->CurrentProfiler() != nullptr;
    for (TActionId id : {ACAttachToProcess, ACLoadProject, ACSaveProject, ACLoadResults, ACSaveResults,
                         ACMergeResults, ACCompareWith, ACAbout, ACHelp, ACCalculator, ACGlobalCustomPaths,
                         ACCompileMapToJDBG, ACCompileMapToZJDBG, ACCompileEmbedMapAsJDBG, ACCompileEmbedMapAsZJDBG})
      if (form->ActionEnabled(id)) seen.modalEnabled.push_back(id);
    seen.StartEnabled = form->ActionEnabled(ACStart);
    seen.StopEnabled = form->ActionEnabled(ACStop);
    seen.PageEnabled = IsWindowEnabled(form->ProjectPage().Handle()) != FALSE;
  });
  TPostedCheck afterPause([&] {
    seen.Paused = form->CurrentProfiler() != nullptr && form->CurrentProfiler()->Paused();
    seen.PauseChecked = form->ActionChecked(ACPause);
  });
  TPostedCheck afterResume([&] { seen.Resumed = form->CurrentProfiler() != nullptr && !form->CurrentProfiler()->Paused(); });
  // All taken in order while the window waits for the run; the commands posted do nothing.
  duringRun.Post();
  PostMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(ACAbout, 0), 0);
  PostMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(ACLoadResults, 0), 0);
  PostMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(MIRecentFirst, 0), 0);
  PostMessageW(form->Handle(), WM_HOTKEY, 1, MAKELPARAM(0, VK_PAUSE));
  afterPause.Post();
  PostMessageW(form->Handle(), WM_HOTKEY, 1, MAKELPARAM(0, VK_PAUSE));
  afterResume.Post();
  PostMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(ACStop, 0), 0);
  DWORD started = GetTickCount();
  Command(*form, ACStart);
  form->WaitForRun();
  EXPECT_LT(GetTickCount() - started, 30000u);  // stopped, not the demo's 60 s
  EXPECT_TRUE(seen.Running);
  EXPECT_EQ(seen.modalEnabled, std::vector<int>{});
  for (const std::string& shown : messages_.Informations) EXPECT_EQ(shown.find("Tarvix "), std::string::npos) << shown;
  EXPECT_TRUE(dialogs_.Requests.empty());
  EXPECT_FALSE(seen.StartEnabled);
  EXPECT_TRUE(seen.StopEnabled);
  EXPECT_FALSE(seen.PageEnabled);
  EXPECT_TRUE(seen.Paused);
  EXPECT_TRUE(seen.PauseChecked);
  EXPECT_TRUE(seen.Resumed);
  ASSERT_EQ(form->ResultsPageCount(), 1u);
  EXPECT_EQ(form->ResultsPageAt(0).Caption().rfind("Demo.exe - ", 0), 0u);
  EXPECT_FALSE(form->ActionEnabled(ACPause));
}

// Results files load into pages named after them; a damaged one opens none; a page saves as
// a results file or, named ".XML", as the XML export.
TEST_F(MainForm, LoadAndSaveResults) {
  auto form = NewForm();
  TRunResults results;
  results.TotalProfilingSamples = 0;
  std::string good = temp_.File("good.txr");
  results.SaveToFile(good);
  std::string damaged = temp_.File("damaged.txr");
  WriteFile(damaged, "Tarvix Results Archive Format 1.00 - not really");
  dialogs_.Answers = {good};
  Command(*form, ACLoadResults);
  ASSERT_EQ(form->ResultsPageCount(), 1u);
  EXPECT_EQ(form->ResultsPageAt(0).Caption(), "good.txr");
  EXPECT_TRUE(messages_.Errors.empty());

  std::string xml = temp_.File("export.XML");
  std::string copy = temp_.File("copy.txr");
  dialogs_.Answers = {xml, copy};
  Command(*form, ACSaveResults);
  Command(*form, ACSaveResults);
  // The export the console tool writes, byte for byte.
  std::string exported = temp_.File("exported.xml");
  SaveResultsAsXML(form->ResultsPageAt(0).Data(), exported);
  EXPECT_EQ(FileText(xml), FileText(exported));
  EXPECT_EQ(FileText(xml).rfind("<?xml", 0), 0u);
  EXPECT_EQ(FileText(copy), FileText(good));

  dialogs_.Answers = {damaged};
  Command(*form, ACLoadResults);
  EXPECT_EQ(form->ResultsPageCount(), 1u);
  EXPECT_EQ(messages_.Errors.size(), 1u);

  Command(*form, ACCloseAllResults);
  EXPECT_EQ(form->ResultsPageCount(), 0u);
  EXPECT_FALSE(form->ActionEnabled(ACSaveResults));
}

// A results page's tab closes by its cross or a middle click; a click elsewhere on a tab
// only selects it, and the project's tab has no cross.
TEST_F(MainForm, ResultsTabsCloseByTheirCross) {
  auto form = NewForm();
  for (const char* name : {"one.txr", "two.txr", "three.txr"})
    form->OpenResultsPage(std::make_unique<TRunResults>(), name, false);
  HWND tabs = form->PageControl();
  auto click = [tabs](UINT down, UINT up, POINT at) {
    SendMessageW(tabs, down, down == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(at.x, at.y));
    SendMessageW(tabs, up, 0, MAKELPARAM(at.x, at.y));
  };
  auto centre = [](const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; };
  auto captions = [&form] {
    std::vector<std::string> names;
    for (size_t i = 0; i < form->ResultsPageCount(); ++i) names.push_back(form->ResultsPageAt(i).Caption());
    return names;
  };
  RECT none = form->PageTabs().CloseButtonRect(0);
  EXPECT_TRUE(IsRectEmpty(&none));

  RECT first{};
  TabCtrl_GetItemRect(tabs, 1, &first);
  click(WM_LBUTTONDOWN, WM_LBUTTONUP, POINT{first.left + 4, (first.top + first.bottom) / 2});
  EXPECT_EQ(TabCtrl_GetCurSel(tabs), 1);
  EXPECT_EQ(form->ResultsPageCount(), 3u);

  RECT cross = form->PageTabs().CloseButtonRect(2);
  ASSERT_FALSE(IsRectEmpty(&cross));
  click(WM_LBUTTONDOWN, WM_LBUTTONUP, centre(cross));
  EXPECT_EQ(captions(), (std::vector<std::string>{"one.txr", "three.txr"}));
  EXPECT_EQ(TabCtrl_GetCurSel(tabs), 1);

  RECT last{};
  TabCtrl_GetItemRect(tabs, 2, &last);
  click(WM_MBUTTONDOWN, WM_MBUTTONUP, centre(last));
  EXPECT_EQ(captions(), std::vector<std::string>{"one.txr"});

  RECT project{};
  TabCtrl_GetItemRect(tabs, 0, &project);
  click(WM_MBUTTONDOWN, WM_MBUTTONUP, centre(project));
  EXPECT_EQ(form->ResultsPageCount(), 1u);
}

namespace {

// A run of a program: Hot.Crunch (line 12), Work.Process (line 20) and Old.Gone (line 7)
// with these samples, none for 0.
std::unique_ptr<TRunResults> ProgramRun(const char* program, int crunch, int process, int gone) {
  auto run = std::make_unique<TRunResults>();
  for (auto [unit, proc, line, samples] : {std::tuple{"Hot", "Crunch", 12, crunch},
                                           std::tuple{"Work", "Process", 20, process},
                                           std::tuple{"Old", "Gone", 7, gone}})
    if (samples > 0) AddEntry(*run, {program, unit, proc, std::string(unit) + ".pas", line}, samples);
  return run;
}

// A click on a column's header, as the mouse gives it.
void ClickHeader(HWND list, int column) {
  HWND header = ListView_GetHeader(list);
  RECT item{};
  Header_GetItemRect(header, column, &item);
  const LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
  SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(header, WM_LBUTTONUP, 0, at);
}

// The columns whose header shows a sort arrow, "column:up" or "column:down".
std::string SortArrows(HWND list) {
  HWND header = ListView_GetHeader(list);
  std::string text;
  for (int column = 0; column < Header_GetItemCount(header); ++column) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    Header_GetItem(header, column, &item);
    if (item.fmt & HDF_SORTUP) text += std::to_string(column) + ":up ";
    if (item.fmt & HDF_SORTDOWN) text += std::to_string(column) + ":down ";
  }
  return text;
}

}  // namespace

// Compare With on a results page asks for the base run's file with the dialog and filter of
// Load Profiling Results, and opens a compare page of it against the page's results: the
// rows in their order, the first one's source shown, a header click sorting them, the
// source following the selection (into the base run for a procedure gone from the new one).
// The results commands leave the page alone; it keeps its own copy of the new run when the
// results page closes, and closes like one.
TEST_F(MainForm, CompareWithOpensAComparePage) {
  auto form = NewForm();
  CreateDirectoryW(ToWide(temp_.File("src")).c_str(), nullptr);
  std::string source;
  for (int i = 1; i <= 30; ++i) source += "Line" + std::to_string(i) + ";\r\n";
  WriteFile(temp_.File("src\\Hot.pas"), source);
  WriteFile(temp_.File("src\\Old.pas"), source);
  TProjectSettings settings = form->ProjectPage().Settings();
  settings.CBUsePaths = kCustomPathsOnly;
  settings.EDCustomPaths = temp_.File("src");
  form->ProjectPage().SetSettings(settings);
  ProgramRun("App.exe", 400, 400, 200)->SaveToFile(temp_.File("base.txr"));
  ProgramRun("App.exe", 700, 300, 0)->SaveToFile(temp_.File("new.txr"));
  EXPECT_FALSE(form->ActionEnabled(ACCompareWith));
  dialogs_.Answers = {temp_.File("new.txr")};
  Command(*form, ACLoadResults);
  ASSERT_EQ(form->ResultsPageCount(), 1u);
  EXPECT_TRUE(form->ActionEnabled(ACCompareWith));

  dialogs_.Answers = {temp_.File("base.txr")};
  Command(*form, ACCompareWith);
  EXPECT_TRUE(messages_.Errors.empty()) << messages_.Errors.front();
  EXPECT_TRUE(messages_.Questions.empty());
  ASSERT_EQ(form->ComparePageCount(), 1u);
  ASSERT_EQ(dialogs_.Requests.size(), 2u);
  EXPECT_EQ(dialogs_.Requests[1].Filter, dialogs_.Requests[0].Filter);
  TComparePage& compare = form->ComparePageAt(0);
  EXPECT_EQ(compare.Caption(), "Compare: base.txr \u2192 new.txr");
  EXPECT_EQ(TabCtrl_GetCurSel(form->PageControl()), 2);
  EXPECT_EQ(form->ActiveComparePage(), &compare);
  EXPECT_EQ(form->ActiveResultsPage(), nullptr);
  EXPECT_TRUE(IsWindowVisible(compare.Handle()));
  EXPECT_FALSE(IsWindowVisible(form->ResultsPageAt(0).Handle()));
  EXPECT_FALSE(IsWindowVisible(form->ResultsDepth()));
  EXPECT_EQ(form->ActionCaption(ACCloseResultsTab), "Close " + compare.Caption());
  EXPECT_TRUE(form->ActionEnabled(ACCloseResultsTab));
  for (TActionId id : {ACSaveResults, ACExportResults, ACMergeResults, ACCompareWith, ACViewCallTree})
    EXPECT_FALSE(form->ActionEnabled(id)) << id;

  HWND list = compare.List();
  EXPECT_EQ(ListRows(list),
            "Hot.Crunch|40.00 %|70.00 %|+30.00|yes\n"
            "Old.Gone|20.00 %||gone|yes\n"
            "Work.Process|40.00 %|30.00 %|-10.00|no\n");
  EXPECT_EQ(ControlText(compare.SummaryLabel()),
            "Base: 1000 samples, New: 1000 samples; 2 significant changes at 99 %");
  EXPECT_EQ(SortArrows(list), "4:down ");
  EXPECT_EQ(compare.Source().Hint(), temp_.File("src\\Hot.pas"));
  EXPECT_EQ(compare.Source().MarkedLine(), 12);

  // Change, largest growth first, then the other way; the selection stays on its row.
  ClickHeader(list, kCompareChangeColumn);
  EXPECT_EQ(SortArrows(list), "3:down ");
  EXPECT_EQ(ListRows(list),
            "Hot.Crunch|40.00 %|70.00 %|+30.00|yes\n"
            "Work.Process|40.00 %|30.00 %|-10.00|no\n"
            "Old.Gone|20.00 %||gone|yes\n");
  ClickHeader(list, kCompareChangeColumn);
  EXPECT_EQ(SortArrows(list), "3:up ");
  EXPECT_EQ(ListItemText(list, 0, 0) + " " + ListItemText(list, 2, 0), "Old.Gone Hot.Crunch");
  EXPECT_EQ(compare.Selected(), 2);

  // Selected as a click selects it: the procedure gone from the new run shows its source
  // as the base run places it.
  ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(compare.Source().Hint(), temp_.File("src\\Old.pas"));
  EXPECT_EQ(compare.Source().MarkedLine(), 7);
  EXPECT_EQ(compare.Source().TopLine(), 4);

  const size_t asked = dialogs_.Requests.size();
  for (TActionId id : {ACSaveResults, ACExportResults, ACMergeResults, ACCompareWith}) Command(*form, id);
  EXPECT_EQ(dialogs_.Requests.size(), asked);

  form->ClosePageAt(1);
  EXPECT_EQ(form->ResultsPageCount(), 0u);
  EXPECT_EQ(form->ActiveComparePage(), &compare);
  EXPECT_EQ(ListView_GetItemCount(list), 3);
  EXPECT_TRUE(form->ActionEnabled(ACCloseAllResults));
  Command(*form, ACCloseResultsTab);
  EXPECT_EQ(form->ComparePageCount(), 0u);
  EXPECT_EQ(TabCtrl_GetItemCount(form->PageControl()), 1);
  EXPECT_EQ(form->ActionCaption(ACCloseResultsTab), "Close Results Page");
  EXPECT_FALSE(form->ActionEnabled(ACCloseAllResults));
}

// A damaged file, a cancelled dialog or a "No" to comparing runs of different programs opens
// nothing; a "Yes" compares them all the same. Tabs opened later come after the comparison's,
// and Close All Results closes them all.
TEST_F(MainForm, CompareWithRefusesDamagedFilesAndAsksAboutOtherPrograms) {
  auto form = NewForm();
  ProgramRun("App.exe", 700, 300, 0)->SaveToFile(temp_.File("new.txr"));
  ProgramRun("Other.exe", 400, 400, 200)->SaveToFile(temp_.File("other.txr"));
  WriteFile(temp_.File("damaged.txr"), "Tarvix Results Archive Format 1.00 - not really");
  dialogs_.Answers = {temp_.File("new.txr")};
  Command(*form, ACLoadResults);
  TResultsPage* results = form->ActiveResultsPage();
  ASSERT_NE(results, nullptr);

  dialogs_.Answers = {temp_.File("damaged.txr")};
  Command(*form, ACCompareWith);
  ASSERT_EQ(messages_.Errors.size(), 1u);
  EXPECT_EQ(messages_.Errors[0].rfind("Damaged results file \"", 0), 0u) << messages_.Errors[0];
  Command(*form, ACCompareWith);  // cancelled
  dialogs_.Answers = {temp_.File("other.txr")};
  Command(*form, ACCompareWith);
  EXPECT_EQ(messages_.Questions,
            std::vector<std::string>{"\"other.txr\" is a run of Other.exe, \"new.txr\" of App.exe. Compare runs of "
                                     "different programs all the same?"});
  EXPECT_EQ(form->ComparePageCount(), 0u);
  EXPECT_EQ(form->ActiveResultsPage(), results);
  EXPECT_EQ(TabCtrl_GetItemCount(form->PageControl()), 2);

  messages_.Answer = true;
  dialogs_.Answers = {temp_.File("other.txr")};
  Command(*form, ACCompareWith);
  ASSERT_EQ(form->ComparePageCount(), 1u);
  EXPECT_EQ(messages_.Errors.size(), 1u);
  EXPECT_EQ(ListItemText(form->ComparePageAt(0).List(), 0, 0), "Hot.Crunch");

  form->OpenResultsPage(std::make_unique<TRunResults>(), "later.txr", false);
  EXPECT_EQ(TabCtrl_GetCurSel(form->PageControl()), 3);
  EXPECT_EQ(form->ActiveResultsPage(), &form->ResultsPageAt(1));
  form->ActivatePage(2);
  EXPECT_EQ(form->ActiveComparePage(), &form->ComparePageAt(0));
  Command(*form, ACCloseAllResults);
  EXPECT_EQ(form->ResultsPageCount() + form->ComparePageCount(), 0u);
  EXPECT_EQ(TabCtrl_GetItemCount(form->PageControl()), 1);
}

// The file named on Tarvix.exe's command line: a project loads, an executable becomes the
// application, results open on a page; anything else changes nothing.
TEST_F(MainForm, TheFileArgumentOpensWhatItNames) {
  auto form = NewForm();
  std::string results = temp_.File("run.txr");
  TRunResults().SaveToFile(results);
  form->OpenFileArgument(results);
  ASSERT_EQ(form->ResultsPageCount(), 1u);
  EXPECT_EQ(form->ResultsPageAt(0).Caption(), "run.txr");

  std::string application = temp_.File("Alone.exe");
  WriteFile(application, "MZ");
  form->OpenFileArgument(application);
  EXPECT_EQ(form->ProjectPage().Settings().FEProcess, application);

  TProjectSettings stored;
  stored.FEProcess = "C:\\Work\\App.exe";
  std::string project = temp_.File("App.txp");
  SaveProjectFile(project, stored);
  ASSERT_EQ(TabCtrl_GetCurSel(form->PageControl()), 1);
  form->OpenFileArgument(project);
  EXPECT_EQ(form->ProjectFileName(), project);
  EXPECT_EQ(form->ProjectPage().Settings().FEProcess, stored.FEProcess);
  // A loaded project shows its page, with the commands of that page.
  EXPECT_EQ(TabCtrl_GetCurSel(form->PageControl()), 0);
  EXPECT_TRUE(IsWindowVisible(form->ProjectPage().Handle()));
  EXPECT_FALSE(IsWindowVisible(form->ResultsDepth()));
  EXPECT_FALSE(form->ActionEnabled(ACSaveResults));

  for (const std::string& nothing : {temp_.File("missing.txr"), temp_.File("missing.txp"), application + ".txt"})
    form->OpenFileArgument(nothing);
  EXPECT_EQ(form->ResultsPageCount(), 1u);
  EXPECT_EQ(form->ProjectFileName(), project);
  EXPECT_TRUE(messages_.Errors.empty());
}

namespace {

// Asks the monitor for its XML every 200 ms from its own thread, as a browser would, until
// it answers or the test ends.
class TMonitorProbe {
 public:
  explicit TMonitorProbe(int port) : thread_([this, port] { Run(port); }) {}
  ~TMonitorProbe() { Finish(); }
  // Stops asking; what came back stays readable.
  void Finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  const std::string& Answer() {
    Finish();
    return answer_;
  }

 private:
  void Run(int port) {
    while (!stop_) {
      THTTPTestClient client(port);
      if (client.Connected() && client.Send("GET /sampling.xml HTTP/1.0\r\n\r\n")) {
        std::optional<TTestReply> reply = client.ReadReply(5000);
        if (reply && reply->Body.find("Demo.exe") != std::string::npos) {
          answer_ = reply->StatusLine + "\n" + reply->Body;
          return;
        }
      }
      Sleep(200);
    }
  }
  std::atomic<bool> stop_{false};
  std::string answer_;
  std::thread thread_;
};

}  // namespace

namespace {

// What a modal box saw of a run while it was open, polled by a timer of its loop.
struct TSeenUnderModalBox {
  TMainForm* form = nullptr;
  DWORD deadline = 0;
  bool pausedSeen = false;
  bool resumedAfterPause = false;
};
TSeenUnderModalBox* seenUnderModalBox = nullptr;

void CALLBACK PollUnderModalBox(HWND, UINT, UINT_PTR, DWORD) {
  TSeenUnderModalBox& seen = *seenUnderModalBox;
  TProfiler* profiler = seen.form->CurrentProfiler();
  if (profiler != nullptr && profiler->Paused()) seen.pausedSeen = true;
  if (profiler != nullptr && !profiler->Paused() && seen.pausedSeen) seen.resumedAfterPause = true;
  if (seen.resumedAfterPause || GetTickCount() > seen.deadline) {
    HWND box = FindWindowW(L"#32770", L"Modal during a run");
    if (box != nullptr) EndDialog(box, IDOK);
  }
}

}  // namespace

// The run goes on on its own thread: while a modal box holds the window's thread, the program's
// debug strings ("sampling off", then "SAMPLING ON") are still handled, and the run ends into
// its page as usual.
TEST_F(MainForm, ARunGoesOnWhileAModalDialogIsOpen) {
  auto form = NewForm();
  SetApplication(*form, TestProgramFolder() + "Phases.exe", "");
  Command(*form, ACStart);
  ASSERT_NE(form->CurrentProfiler(), nullptr) << "the command returns with the run going on";
  TSeenUnderModalBox seen;
  seen.form = form.get();
  seen.deadline = GetTickCount() + 60000;
  seenUnderModalBox = &seen;
  UINT_PTR timer = SetTimer(nullptr, 0, 10, &PollUnderModalBox);
  MessageBoxW(form->Handle(), L"The run goes on.", L"Modal during a run", MB_OK);
  KillTimer(nullptr, timer);
  seenUnderModalBox = nullptr;
  EXPECT_TRUE(seen.pausedSeen);
  EXPECT_TRUE(seen.resumedAfterPause) << "\"SAMPLING ON\" was not handled while the box was open";
  form->WaitForRun();
  ASSERT_EQ(form->ResultsPageCount(), 1u);
  EXPECT_GT(form->ResultsPageAt(0).Data().TotalProfilingSamples, 0);
}

// Switched on in the page, the monitor answers on this machine while a run goes on.
TEST_F(MainForm, MonitorAnswersDuringARun) {
  auto form = NewForm();
  int port = FreeLoopbackPort();
  TProjectSettings page = form->ProjectPage().Settings();
  page.FEProcess = TestProgramFolder() + "Demo.exe";
  page.EDCmdLineParameters = "3";
  page.CBMonitorEnabled = true;
  page.SEMonitorPort = port;
  form->ProjectPage().SetSettings(page);
  TMonitorProbe probe(port);
  Command(*form, ACStart);
  form->WaitForRun();
  EXPECT_EQ(probe.Answer().rfind("HTTP/1.", 0), 0u) << probe.Answer();
  EXPECT_NE(probe.Answer().find(" 200 "), std::string::npos) << probe.Answer();
  EXPECT_NE(probe.Answer().find("Demo.exe"), std::string::npos) << probe.Answer();
  page.CBMonitorEnabled = false;
  form->ProjectPage().SetSettings(page);
}

// A Tools command compiles the MAP the dialog returns and the page's hint says what the
// application now carries.
TEST_F(MainForm, ToolsCommandRefreshesTheApplicationHint) {
  auto form = NewForm();
  std::string exe = temp_.File("Demo.exe");
  std::string map = temp_.File("Demo.map");
  WriteFileBytes(exe, ReadFileBytes(TestProgramFolder() + "Demo.exe"));
  WriteFileBytes(map, ReadFileBytes(TestProgramFolder() + "Demo.map"));
  SetApplication(*form, exe, "");
  HWND hint = form->ProjectPage().Control("STAppHint");
  EXPECT_EQ(ControlText(hint), " MAP information found.");

  dialogs_.Answers = {map};
  Command(*form, ACCompileMapToJDBG);
  EXPECT_EQ(messages_.Informations, std::vector<std::string>{"JDBG file generated."});
  EXPECT_EQ(ControlText(hint), " JDBG information found.");
  EXPECT_TRUE(FileExists(temp_.File("Demo.jdbg")));
}
