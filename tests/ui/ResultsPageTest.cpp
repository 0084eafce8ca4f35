// The results page on a hidden top-level window, read back through its controls' messages:
// the tree's rows, expanding, the callers of the selection, the source shown, sorting, the
// depth and filter, and the panes folded and restored.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "../results/CallStacksSupport.h"
#include "../results/ResultsModelSupport.h"
#include "TestSupport.h"
#include "WindowTests.h"
#include "foundation/Streams.h"
#include "foundation/Win32Text.h"
#include "resultspage/RatioBar.h"
#include "resultspage/SourcePosition.h"
#include "ui/ResultsPage.h"

namespace {

TAddrLocationInfo At(const char* module, const char* unit, const char* proc = "???", int32_t line = 0) {
  return {module, unit, proc, std::string(unit) + ".pas", line};
}

// 97 samples: prog.exe 80 (MyUnit 70: TFoo.Bar 60 at lines 10 and 12, TFoo.Baz 10; Other
// 10), user32.dll 12 without units, mylib.dll 5. TFoo.Bar's callers: Prog.Main 45 and
// Other.Run 5, so 10 samples have no known caller.
std::unique_ptr<TRunResults> SmallRun() {
  auto data = std::make_unique<TRunResults>();
  AddEntry(*data, At("prog.exe", "MyUnit", "TFoo.Bar", 10), 40, {{0x00401000, 25}, {0x00402000, 5}});
  AddEntry(*data, At("prog.exe", "MyUnit", "TFoo.Bar", 12), 20, {{0x00401000, 20}});
  AddEntry(*data, At("prog.exe", "MyUnit", "TFoo.Baz", 30), 10, {{0x00401000, 10}});
  AddEntry(*data, At("prog.exe", "Other", "Go", 5), 10, {{0x00402000, 10}});
  AddEntry(*data, At("user32.dll", "???"), 12);
  AddEntry(*data, At("mylib.dll", "LibUnit", "Fn", 1), 5);
  AddCaller(*data, "00401000", At("prog.exe", "Prog", "Main", 20));
  AddCaller(*data, "00402000", At("prog.exe", "Other", "Run", 8));
  return data;
}

// All columns of one row, separated by "|".
std::string Row(HWND list, int row, int columns) {
  std::string text;
  for (int column = 0; column < columns; ++column) text += (column ? "|" : "") + ListItemText(list, row, column);
  return text;
}

int RowNamed(HWND list, const std::string& caption) {
  int count = ListView_GetItemCount(list);
  for (int row = 0; row < count; ++row)
    if (ListItemText(list, row, 0) == caption) return row;
  ADD_FAILURE() << "no row " << caption;
  return -1;
}

class ResultsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_WINDOWS();
    host_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 800, 600, nullptr,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(host_, nullptr);
    page_ = std::make_unique<TResultsPage>(host_, SmallRun(), "run.txr");
    page_->SetBounds({0, 0, 700, 500});
    ShowWindow(page_->Handle(), SW_SHOW);
    page_->SetFindSource(
        [this](const TSourcePosition& at) { return at.Name == "MyUnit" ? unitFile_ : std::string(); });
    page_->SetOptions(true, true, true);
    page_->SetDepthAndFilter(0, "All");
  }
  void TearDown() override {
    page_.reset();
    if (host_ != nullptr) DestroyWindow(host_);
  }

  HWND Tree() { return page_->TreeView().Handle(); }
  HWND Grid() { return page_->CallersView().Handle(); }
  // Selects a row the way a click does: through the list's own selection.
  void SelectRowOf(const std::string& caption) {
    int row = RowNamed(Tree(), caption);
    ListView_SetItemState(Tree(), row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  void Key(WPARAM key) {
    SendMessageW(Tree(), WM_KEYDOWN, key, 0);
    SendMessageW(Tree(), WM_KEYUP, key, 0xC0000000);
  }
  void Open(const std::string& caption) {
    SelectRowOf(caption);
    Key(VK_RIGHT);
  }
  void ClickHeader(HWND list, int column) {
    NMLISTVIEW click{};
    click.hdr = {list, static_cast<UINT_PTR>(GetDlgCtrlID(list)), static_cast<UINT>(LVN_COLUMNCLICK)};
    click.iItem = -1;
    click.iSubItem = column;
    SendMessageW(page_->Handle(), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
  }
  int HeightOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r.bottom - r.top;
  }

  HWND host_ = nullptr;
  std::unique_ptr<TResultsPage> page_;
  std::string unitFile_;
};

// The top level holds the modules, most samples first, each with its figures; ratios of the
// top level are shares of all top-level samples.
TEST_F(ResultsPageTest, TopLevelListsModulesBySamples) {
  EXPECT_EQ(ListColumn(Tree(), 0), "prog.exe|user32.dll|mylib.dll");
  EXPECT_EQ(Row(Tree(), 0, 4), "prog.exe|80|82.47 %|82.47 %");
  EXPECT_EQ(Row(Tree(), 1, 4), "user32.dll|12|12.37 %|12.37 %");
  EXPECT_EQ(Row(Tree(), 2, 4), "mylib.dll|5|5.15 %|5.15 %");
}

// Keys open and close nodes as in a tree view; the children come right below their node,
// indented, with local ratios of their parent; a leaf does not open.
TEST_F(ResultsPageTest, KeysExpandAndCollapseNodes) {
  struct TCase {
    const char* Select;
    WPARAM Key;
    const char* Rows;
  } steps[] = {
      {"prog.exe", VK_RIGHT, "prog.exe|MyUnit|Other|user32.dll|mylib.dll"},
      {"user32.dll", VK_ADD, "prog.exe|MyUnit|Other|user32.dll|mylib.dll"},
      {"MyUnit", VK_ADD, "prog.exe|MyUnit|TFoo.Bar|TFoo.Baz|Other|user32.dll|mylib.dll"},
      // Left on a closed child goes to its parent; the second one closes it.
      {"TFoo.Bar", VK_LEFT, "prog.exe|MyUnit|TFoo.Bar|TFoo.Baz|Other|user32.dll|mylib.dll"},
      {nullptr, VK_LEFT, "prog.exe|MyUnit|Other|user32.dll|mylib.dll"},
      {"prog.exe", VK_SUBTRACT, "prog.exe|user32.dll|mylib.dll"},
      // Opened again it shows the nodes filled the first time.
      {"prog.exe", VK_RIGHT, "prog.exe|MyUnit|Other|user32.dll|mylib.dll"},
      {"MyUnit", VK_OEM_PLUS, "prog.exe|MyUnit|TFoo.Bar|TFoo.Baz|Other|user32.dll|mylib.dll"},
  };
  for (const TCase& step : steps) {
    if (step.Select != nullptr) SelectRowOf(step.Select);
    Key(step.Key);
    EXPECT_EQ(ListColumn(Tree(), 0), step.Rows) << (step.Select ? step.Select : "(same)") << " key " << step.Key;
  }
  EXPECT_EQ(page_->TreeView().Selected()->Caption(), "MyUnit");
  EXPECT_EQ(Row(Tree(), 1, 4), "MyUnit|70|87.50 %|72.16 %");
  LVITEMW item{};
  item.mask = LVIF_INDENT;
  item.iItem = RowNamed(Tree(), "TFoo.Baz");
  ListView_GetItem(Tree(), &item);
  EXPECT_EQ(item.iIndent, 2);
}

// A click on the glyph toggles a node, a click on its caption only selects it; a double
// click anywhere on the row toggles it.
TEST_F(ResultsPageTest, ClicksToggleNodes) {
  RECT icon{}, label{};
  ASSERT_TRUE(ListView_GetItemRect(Tree(), 0, &icon, LVIR_ICON));
  ASSERT_TRUE(ListView_GetItemRect(Tree(), 0, &label, LVIR_LABEL));
  struct TCase {
    const char* What;
    RECT At;
    const char* Rows;
  } clicks[] = {
      {"glyph", icon, "prog.exe|MyUnit|Other|user32.dll|mylib.dll"},
      {"caption", label, "prog.exe|MyUnit|Other|user32.dll|mylib.dll"},
      {"glyph again", icon, "prog.exe|user32.dll|mylib.dll"},
  };
  for (const TCase& click : clicks) {
    LPARAM at = MAKELPARAM((click.At.left + click.At.right) / 2, (click.At.top + click.At.bottom) / 2);
    PostMessageW(Tree(), WM_LBUTTONUP, 0, at);
    SendMessageW(Tree(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    EXPECT_EQ(ListColumn(Tree(), 0), click.Rows) << click.What;
  }
  EXPECT_EQ(page_->TreeView().Selected()->Caption(), "prog.exe");
  for (const char* rows : {"prog.exe|MyUnit|Other|user32.dll|mylib.dll", "prog.exe|user32.dll|mylib.dll"}) {
    NMITEMACTIVATE click{};
    click.hdr = {Tree(), static_cast<UINT_PTR>(GetDlgCtrlID(Tree())), static_cast<UINT>(NM_DBLCLK)};
    click.iItem = 0;
    SendMessageW(page_->Handle(), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(ListColumn(Tree(), 0), rows);
  }
}

// A procedure's callers fill the grid, with a "???" row for the samples of unknown callers;
// a line under it shows the same callers.
TEST_F(ResultsPageTest, SelectingProcedureShowsItsCallers) {
  Open("prog.exe");
  Open("MyUnit");
  for (const char* select : {"TFoo.Bar", "Line 12"}) {
    if (std::string(select) == "Line 12") Open("TFoo.Bar");
    SelectRowOf(select);
    wchar_t label[128] = {};
    GetWindowTextW(page_->CallersLabel(), label, 128);
    EXPECT_EQ(FromWide(label), " Calls to procedure TFoo.Bar") << select;
    ASSERT_EQ(ListView_GetItemCount(Grid()), 3) << select;
    EXPECT_EQ(Row(Grid(), 0, 5), "Prog|Main|45|75.00 %|46.39 %") << select;
    EXPECT_EQ(Row(Grid(), 1, 5), "???|???|10|16.67 %|10.31 %") << select;
    EXPECT_EQ(Row(Grid(), 2, 5), "Other|Run|5|8.33 %|5.15 %") << select;
  }
  SelectRowOf("prog.exe");
  wchar_t label[128] = {};
  GetWindowTextW(page_->CallersLabel(), label, 128);
  EXPECT_EQ(FromWide(label), " Calls into module prog.exe");
}

// The source of the selection is found through the lookup given, shown three lines above
// its marked line, with the full path as hint; a unit shows from the top unmarked; a module
// or a unit not found says so.
TEST_F(ResultsPageTest, SelectionShowsItsSource) {
  TTempDir temp;
  unitFile_ = temp.File("MyUnit.pas");
  std::string text;
  for (int i = 1; i <= 60; ++i) text += "Line" + std::to_string(i) + ";\r\n";
  WriteFileBytes(unitFile_, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  Open("prog.exe");
  Open("MyUnit");
  Open("TFoo.Bar");
  struct TCase {
    const char* Select;
    bool Found;
    int Top, Marked;
  } cases[] = {
      {"Line 12", true, 9, 12},
      {"TFoo.Baz", true, 27, 30},
      {"MyUnit", true, 1, 0},
      {"prog.exe", false, 1, 0},
      {"Other", false, 1, 0},
  };
  for (const TCase& c : cases) {
    SelectRowOf(c.Select);
    TSourceView& source = page_->Source();
    EXPECT_EQ(source.Text(), c.Found ? text : std::string(kSourceNotFound)) << c.Select;
    EXPECT_EQ(source.Hint(), c.Found ? unitFile_ : "") << c.Select;
    EXPECT_EQ(source.TopLine(), c.Top) << c.Select;
    EXPECT_EQ(source.MarkedLine(), c.Marked) << c.Select;
  }
  // A caller's row shows the caller's source; the "???" row the tree's selection.
  SelectRowOf("Line 12");
  page_->CallersView().Select(RowNamed(Grid(), "Prog"));
  EXPECT_EQ(page_->Source().Text(), kSourceNotFound);
  page_->CallersView().Select(RowNamed(Grid(), "???"));
  EXPECT_EQ(page_->Source().MarkedLine(), 12);
}

// A header click sorts by its column, the default direction first, then the other way;
// the callers grid sorts the same way.
TEST_F(ResultsPageTest, HeaderClickSorts) {
  struct TCase {
    int Column;
    const char* Rows;
  } clicks[] = {
      {0, "mylib.dll|prog.exe|user32.dll"},
      {0, "user32.dll|prog.exe|mylib.dll"},
      {1, "prog.exe|user32.dll|mylib.dll"},
      {1, "mylib.dll|user32.dll|prog.exe"},
  };
  for (const TCase& click : clicks) {
    ClickHeader(Tree(), click.Column);
    EXPECT_EQ(ListColumn(Tree(), 0), click.Rows) << click.Column;
  }
  Open("prog.exe");
  Open("MyUnit");
  SelectRowOf("TFoo.Bar");
  ClickHeader(Grid(), 1);
  EXPECT_EQ(ListColumn(Grid(), 1), "???|Main|Run");
}

// Depth Units with a unit as filter puts that unit's procedures at the top level; the
// filter box offers "All" first at that depth.
TEST_F(ResultsPageTest, DepthAndFilterChooseTopLevel) {
  std::vector<std::string> items = page_->FilterItems(2);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.front(), "All");
  page_->SetDepthAndFilter(2, "MyUnit");
  EXPECT_EQ(ListColumn(Tree(), 0), "TFoo.Bar|TFoo.Baz");
  page_->SetDepthAndFilter(1, "prog.exe");
  EXPECT_EQ(ListColumn(Tree(), 0), "MyUnit|Other");
  page_->SelectFirst(true);
  EXPECT_EQ(page_->TreeView().Selected()->Caption(), "MyUnit");
}

// Hiding the callers keeps the height the splitter gave them; showing them again gives it
// back. The source view does the same with the height it had.
TEST_F(ResultsPageTest, HidingAndShowingPanesRestoresHeights) {
  EXPECT_EQ(page_->CallersPane().Height(), 90);
  // Drags the splitter under the callers 30 pixels down.
  SendMessageW(page_->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 91));
  SendMessageW(page_->Handle(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10, 121));
  SendMessageW(page_->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(10, 121));
  EXPECT_EQ(page_->CallersPane().Height(), 120);
  EXPECT_EQ(HeightOf(Grid()), 120 - TResultsPage::kCallersLabelHeight);
  page_->SetOptions(false, false, true);
  EXPECT_EQ(HeightOf(Grid()), 0);
  EXPECT_EQ(HeightOf(page_->Source().Handle()), 0);
  page_->SetOptions(true, true, true);
  EXPECT_EQ(HeightOf(Grid()), 120 - TResultsPage::kCallersLabelHeight);
  EXPECT_EQ(HeightOf(page_->Source().Handle()), 100);
}

// Resizing a tree column resizes the grid's matching columns, and the other way round.
TEST_F(ResultsPageTest, ColumnWidthsFollowEachOther) {
  ListView_SetColumnWidth(Tree(), 0, 100);
  EXPECT_EQ(ListView_GetColumnWidth(Grid(), 0), 100);
  EXPECT_EQ(ListView_GetColumnWidth(Grid(), 1), 0);
  ListView_SetColumnWidth(Grid(), 3, 66);
  EXPECT_EQ(ListView_GetColumnWidth(Tree(), 2), 66);
}

// The ratio columns paint the model's bar behind their text while bars are shown, and
// only the background when they are not.
TEST_F(ResultsPageTest, RatioColumnsPaintBars) {
  HWND tree = Tree();
  RECT client{};
  GetClientRect(tree, &client);
  RECT cell{};
  ASSERT_TRUE(ListView_GetSubItemRect(tree, 0, kGlobalRatioColumn, LVIR_BOUNDS, &cell));
  TRect at{cell.left, cell.top, cell.right, cell.bottom};
  std::optional<TRatioBar> bar = RatioBarOf(at, page_->Tree().Ratio(*page_->Tree().Top(0), kGlobalRatioColumn), 0, false);
  ASSERT_TRUE(bar.has_value());
  ASSERT_GT(bar->GradientRows(), 2);
  // Inside the frame, on the bottom row of the fill, left of where the text goes.
  int x = bar->Bar.Left + 2;
  int k = bar->GradientRows() - 1;
  HDC screen = GetDC(tree);
  HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = client.right;
  info.bmiHeader.biHeight = -client.bottom;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  for (bool shown : {true, false}) {
    page_->SetOptions(true, true, shown);
    SendMessageW(tree, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    COLORREF expected = shown ? ColorRefOf(RatioBarRowColour(bar->Top, bar->Colour, k, bar->GradientRows()))
                              : GetSysColor(COLOR_WINDOW);
    EXPECT_EQ(GetPixel(dc, x, bar->Bar.Top + k), expected) << "bars shown " << shown;
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(tree, screen);
}

// Merging asks first about a file named like the page, and skips it on no; the merged
// samples show in the module tree afterwards, its first node selected.
TEST_F(ResultsPageTest, MergeFilesAddsResults) {
  TTempDir temp;
  SmallRun()->SaveToFile(temp.File("run.txr"));
  SmallRun()->SaveToFile(temp.File("other.txr"));
  std::vector<std::string> asked;
  page_->MergeFiles({temp.File("run.txr"), temp.File("other.txr")}, [&](const std::string& file) {
    asked.push_back(file);
    return false;
  });
  EXPECT_EQ(asked, std::vector<std::string>{temp.File("run.txr")});
  EXPECT_EQ(Row(Tree(), 0, 2), "prog.exe|160");
  EXPECT_EQ(page_->TreeView().Selected()->Caption(), "prog.exe");
  page_->MergeFiles({temp.File("run.txr")}, [](const std::string&) { return true; });
  EXPECT_EQ(Row(Tree(), 0, 2), "prog.exe|240");
}

// The crunching program's hot spots and call stacks (40 samples of the main thread), and 4
// more samples of a worker in App.Main > App.LoadFile.
std::unique_ptr<TRunResults> StackRun() {
  auto data = std::make_unique<TRunResults>();
  AddEntry(*data, At("App.exe", "App", "CrunchNumbers", 1), 2);
  AddEntry(*data, At("App.exe", "System", "Move", 1), 20);
  AddEntry(*data, At("App.exe", "App", "Log", 1), 6);
  AddEntry(*data, At("App.exe", "App", "LoadFile", 1), 14);
  AddEntry(*data, At("App.exe", "App", "Main", 1), 1);
  AddEntry(*data, At("App.exe", "App", "ProcessBlock", 1), 1);
  data->CallStacks = CrunchingProgram();
  TCallStacks& stacks = data->CallStacks;
  stacks.Threads.push_back({200, "Worker"});
  const uint32_t loadFile = stacks.Samples[stacks.Samples.size() - 1].Node;
  for (int i = 0; i < 4; ++i) stacks.Samples.push_back({loadFile, 1, 0});
  return data;
}

// Shown by its own style: the host window stays hidden.
bool Shown(HWND window) { return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

class StackPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_WINDOWS();
    host_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 800, 600, nullptr,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(host_, nullptr);
    page_ = std::make_unique<TResultsPage>(host_, StackRun(), "run.txr");
    page_->SetBounds({0, 0, 700, 500});
    ShowWindow(page_->Handle(), SW_SHOW);
    // The program's own unit is the one whose source is found.
    page_->SetFindSource([](const TSourcePosition& at) { return at.Name == "App" ? "C:\\App\\App.dpr" : ""; });
    page_->SetOptions(true, true, true);
    page_->SetDepthAndFilter(0, "All");
  }
  void TearDown() override {
    page_.reset();
    if (host_ != nullptr) DestroyWindow(host_);
  }
  // A click on a tab, as the tab control tells its parent.
  void ClickTab(int index) {
    HWND tabs = page_->ViewTabs();
    SendMessageW(tabs, TCM_SETCURSEL, index, 0);
    NMHDR change{tabs, static_cast<UINT_PTR>(GetDlgCtrlID(tabs)), static_cast<UINT>(TCN_SELCHANGE)};
    SendMessageW(page_->Handle(), WM_NOTIFY, change.idFrom, reinterpret_cast<LPARAM>(&change));
  }
  std::string Label(HWND label) {
    wchar_t text[128] = {};
    GetWindowTextW(label, text, 128);
    return FromWide(text);
  }
  HWND CallersGrid() { return page_->StackCallersView().Handle(); }
  HWND CalleesGrid() { return page_->StackCalleesView().Handle(); }

  HWND host_ = nullptr;
  std::unique_ptr<TResultsPage> page_;
};

// Results without call stacks have no tabs and stay on the hot spots; with them, three tabs
// choose the view, and the call tree opens along the hottest path to CrunchNumbers, whose
// callers and callees fill the two grids.
TEST_F(StackPageTest, TabsChooseTheViewAndTheCallTreeOpensOnTheHottestPath) {
  TResultsPage plain(host_, SmallRun(), "plain.txr");
  EXPECT_FALSE(Shown(plain.ViewTabs()));
  plain.SetView(TPageView::CallTree);
  EXPECT_EQ(plain.View(), TPageView::HotSpots);

  ASSERT_TRUE(Shown(page_->ViewTabs()));
  EXPECT_EQ(SendMessageW(page_->ViewTabs(), TCM_GETITEMCOUNT, 0, 0), 3);
  ClickTab(1);
  ASSERT_EQ(page_->View(), TPageView::CallTree);
  HWND tree = page_->CallTreeView().Handle();
  EXPECT_TRUE(Shown(tree));
  EXPECT_FALSE(Shown(page_->TreeView().Handle()));
  // CrunchNumbers' own 2 samples are under 5 % of the 44: the path goes on to System.Move.
  EXPECT_EQ(ListColumn(tree, 0), "App.Main|App.ProcessBlock|App.CrunchNumbers|System.Move|App.Log|App.LoadFile");
  EXPECT_EQ(SelectedRow(tree), 3);
  EXPECT_EQ(Label(page_->CallersLabel()), " Callers of System.Move (20 samples)");
  EXPECT_EQ(Row(CallersGrid(), 0, 3), "App.CrunchNumbers|20|100.00 %");
  EXPECT_EQ(ListView_GetItemCount(CalleesGrid()), 0);
  page_->CallTreeView().SelectRow(2);
  EXPECT_EQ(Label(page_->CallersLabel()), " Callers of App.CrunchNumbers (22 samples)");
  EXPECT_EQ(Row(CallersGrid(), 0, 3), "App.ProcessBlock|22|100.00 %");
  EXPECT_EQ(Row(CalleesGrid(), 0, 3), "System.Move|20|90.91 %");

  ClickTab(2);
  EXPECT_EQ(page_->View(), TPageView::FlameGraph);
  EXPECT_TRUE(Shown(page_->FlameGraphView().Handle()));
  EXPECT_FALSE(Shown(tree));
}

// A procedure selected in the hot-spot tree has its callers and callees from the stacks.
TEST_F(StackPageTest, AHotSpotProcedureShowsItsCallersAndCalleesFromTheStacks) {
  HWND hotSpots = page_->TreeView().Handle();
  auto open = [&](const std::string& caption) {
    ListView_SetItemState(hotSpots, RowNamed(hotSpots, caption), LVIS_SELECTED | LVIS_FOCUSED,
                          LVIS_SELECTED | LVIS_FOCUSED);
    SendMessageW(hotSpots, WM_KEYDOWN, VK_RIGHT, 0);
  };
  open("App.exe");
  open("App");
  ListView_SetItemState(hotSpots, RowNamed(hotSpots, "CrunchNumbers"), LVIS_SELECTED | LVIS_FOCUSED,
                        LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_FALSE(Shown(page_->CallersView().Handle()));
  EXPECT_EQ(Label(page_->CallersLabel()), " Callers of App.CrunchNumbers (22 samples)");
  EXPECT_EQ(ListColumn(CallersGrid(), 0), "App.ProcessBlock");
  EXPECT_EQ(ListColumn(CalleesGrid(), 0), "System.Move");
  // A unit is no procedure: both grids empty.
  ListView_SetItemState(hotSpots, RowNamed(hotSpots, "App"), LVIS_SELECTED | LVIS_FOCUSED,
                        LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(ListView_GetItemCount(CallersGrid()), 0);
  EXPECT_EQ(ListView_GetItemCount(CalleesGrid()), 0);
}

// A click on a flame zooms into it and selects its procedure; the filter text marks the
// frames that hold it with their share; the thread box and own code rebuild the views.
TEST_F(StackPageTest, TheFlameGraphZoomsAndHighlightsAndTheViewsFollowThreadAndOwnCode) {
  page_->SetView(TPageView::FlameGraph);
  TFlameGraphView& flame = page_->FlameGraphView();
  const TFlameGraph& graph = flame.Graph();
  std::optional<TFlameRect> crunch;
  for (const TFlameRect& rect : graph.Visible(flame.Viewport()))
    if (graph.Tree().Nodes()[rect.Node].Name == "App.CrunchNumbers") crunch = rect;
  ASSERT_TRUE(crunch.has_value());
  const LPARAM at = MAKELPARAM((crunch->Left + crunch->Right) / 2, (crunch->Top + crunch->Bottom) / 2);
  SendMessageW(flame.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(flame.Handle(), WM_LBUTTONUP, 0, at);
  EXPECT_EQ(graph.Zoomed(), crunch->Node);
  EXPECT_EQ(Label(page_->CallersLabel()), " Callers of App.CrunchNumbers (22 samples)");
  SendMessageW(flame.Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(graph.Zoomed(), 0u);
  EXPECT_EQ(Label(page_->CallersLabel()), "");

  // 22 of 44 samples pass through CrunchNumbers.
  std::optional<float> share = page_->SetHighlight("crunch");
  ASSERT_TRUE(share.has_value());
  EXPECT_FLOAT_EQ(*share, 50.0f);
  EXPECT_FALSE(page_->SetHighlight("All").has_value());

  page_->SetView(TPageView::CallTree);
  TStackFilter worker;
  worker.Thread = 1;
  page_->SetStackFilter(worker);
  EXPECT_EQ(ListColumn(page_->CallTreeView().Handle(), 0), "App.Main|App.LoadFile");
  page_->SetStackFilter({});
  // System.Move is library code: its samples go to CrunchNumbers, the nearest own frame.
  page_->SetOwnCode(true);
  const TCallTree& tree = page_->CallTreeRows().Tree();
  bool moveShown = false;
  int64_t crunchSelf = 0;
  for (const TCallTree::TNode& node : tree.Nodes()) {
    moveShown = moveShown || node.Name == "System.Move";
    if (node.Name == "App.CrunchNumbers") crunchSelf = node.Self;
  }
  EXPECT_FALSE(moveShown);
  EXPECT_EQ(crunchSelf, 22);
}

}  // namespace
