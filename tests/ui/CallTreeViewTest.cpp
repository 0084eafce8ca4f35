// The Call Tree on a hidden top-level window that passes the list's notifications to the
// view, read back through the list's messages: rows and cells, keys, the source asked for,
// and the inverted tree chosen from the context menu.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "../results/CallStacksSupport.h"
#include "WindowTests.h"
#include "foundation/Win32Text.h"
#include "resultspage/RatioBar.h"
#include "ui/CallTreeView.h"

namespace {

std::string SelectedName(HWND list) {
  const int row = ListView_GetNextItem(list, -1, LVNI_SELECTED);
  return row < 0 ? "(none)" : ListItemText(list, row, 0);
}

int RowNamed(HWND list, const std::string& name) {
  for (int row = 0; row < ListView_GetItemCount(list); ++row)
    if (ListItemText(list, row, 0) == name) return row;
  ADD_FAILURE() << "no row " << name;
  return -1;
}

class CallTreeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_WINDOWS();
    host_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(host_, nullptr);
    SetWindowSubclass(host_, &ForwardNotify, 1, reinterpret_cast<DWORD_PTR>(this));
    rows_.SetTree(TCallTree::Build(stacks_, {}));
    view_ = std::make_unique<TCallTreeView>(host_, 100, rows_);
    MoveWindow(List(), 0, 0, 600, 400, FALSE);
    view_->OnSelectionChanged = [this] { ++selectionChanges_; };
    view_->OnShowSource = [this](uint32_t node) { shown_.push_back(rows_.Tree().Nodes()[node].Name); };
  }
  void TearDown() override {
    view_.reset();
    if (host_ != nullptr) DestroyWindow(host_);
  }

  static LRESULT CALLBACK ForwardNotify(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR data) {
    auto* test = reinterpret_cast<CallTreeViewTest*>(data);
    if (message == WM_NOTIFY && test->view_ != nullptr) {
      bool handled = false;
      LRESULT result = test->view_->Notify(reinterpret_cast<NMHDR*>(lParam), handled);
      if (handled) return result;
    }
    if (message == WM_NCDESTROY) RemoveWindowSubclass(window, &ForwardNotify, 1);
    return DefSubclassProc(window, message, wParam, lParam);
  }

  HWND List() { return view_->Handle(); }
  void Key(WPARAM key) {
    SendMessageW(List(), WM_KEYDOWN, key, 0);
    SendMessageW(List(), WM_KEYUP, key, 0xC0000000);
  }
  // Selects a row the way a click does: through the list's own selection.
  void Click(int row) { ListView_SetItemState(List(), row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED); }

  const TCallStacks stacks_ = CrunchingProgram();
  HWND host_ = nullptr;
  TCallTreeRows rows_;
  std::unique_ptr<TCallTreeView> view_;
  int selectionChanges_ = 0;
  std::vector<std::string> shown_;
};

// The hottest path opened by the model shows in the list with its row selected, and every
// cell is the model's.
TEST_F(CallTreeViewTest, ShowsTheHottestPathTheModelOpened) {
  EXPECT_EQ(ListColumn(List(), 0), "App.Main");
  rows_.OpenHottestPath();
  view_->Rebuilt();
  EXPECT_EQ(SelectedName(List()), "App.CrunchNumbers");
  EXPECT_EQ(ListColumn(List(), 0), "App.Main|App.ProcessBlock|App.CrunchNumbers|System.Move|App.Log|App.LoadFile");
  EXPECT_EQ(ListColumn(List(), 1), "40|29|22|20|6|10");
  EXPECT_EQ(ListColumn(List(), 2), "1|1|2|20|6|10");
  EXPECT_EQ(view_->SelectedNode(), rows_.SelectedNode());
  EXPECT_EQ(selectionChanges_, 0);
}

// Right opens, then moves to the first child; Left goes to the parent, then closes; the
// list's selection follows each move and each move is told once.
TEST_F(CallTreeViewTest, ArrowKeysOpenCloseAndMoveAsInATreeView) {
  Click(0);
  EXPECT_EQ(selectionChanges_, 1);
  struct TStep {
    WPARAM Key;
    const char* Rows;
    const char* Selected;
    int Changes;
  };
  const TStep steps[] = {
      {VK_RIGHT, "App.Main|App.ProcessBlock|App.LoadFile", "App.Main", 1},
      {VK_RIGHT, "App.Main|App.ProcessBlock|App.LoadFile", "App.ProcessBlock", 2},
      {VK_ADD, "App.Main|App.ProcessBlock|App.CrunchNumbers|App.Log|App.LoadFile", "App.ProcessBlock", 2},
      {VK_SUBTRACT, "App.Main|App.ProcessBlock|App.LoadFile", "App.ProcessBlock", 2},
      {VK_LEFT, "App.Main|App.ProcessBlock|App.LoadFile", "App.Main", 3},
      {VK_LEFT, "App.Main", "App.Main", 3},
      {VK_LEFT, "App.Main", "App.Main", 3},
  };
  for (const TStep& step : steps) {
    Key(step.Key);
    EXPECT_EQ(ListColumn(List(), 0), step.Rows);
    EXPECT_EQ(SelectedName(List()), step.Selected);
    EXPECT_EQ(selectionChanges_, step.Changes);
  }
}

// The Total column holds a bar as long as the row's share of all samples, coloured for its
// depth; the rest of the cell stays blank.
TEST_F(CallTreeViewTest, TheTotalColumnPaintsTheShareOfAllSamples) {
  rows_.Expand(0);
  view_->Rebuilt();
  const int row = RowNamed(List(), "App.ProcessBlock");  // 72.5 %, one level down
  RECT cell{};
  ASSERT_TRUE(ListView_GetSubItemRect(List(), row, TCallTreeRows::kTotal, LVIR_BOUNDS, &cell));
  std::optional<TRatioBar> bar = RatioBarOf({cell.left, cell.top, cell.right, cell.bottom}, 72.5f, 1, false);
  ASSERT_TRUE(bar.has_value());
  ASSERT_GT(bar->GradientRows(), 2);
  const int k = bar->GradientRows() - 1;
  RECT client{};
  GetClientRect(List(), &client);
  HDC screen = GetDC(List());
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
  HGDIOBJ old = SelectObject(dc, bitmap);
  SendMessageW(List(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
  EXPECT_EQ(GetPixel(dc, bar->Bar.Right - 3, bar->Bar.Top + k),
            ColorRefOf(RatioBarRowColour(bar->Top, bar->Colour, k, bar->GradientRows())));
  EXPECT_EQ(GetPixel(dc, bar->Bar.Right + 2, bar->Bar.Top + k), GetSysColor(COLOR_WINDOW));
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(List(), screen);
}

// Enter and a double click on a row ask for the selected node's source.
TEST_F(CallTreeViewTest, EnterAndDoubleClickShowTheSource) {
  view_->SelectRow(rows_.OpenHottestPath());
  Key(VK_RETURN);
  view_->SelectRow(0);
  NMITEMACTIVATE click{};
  click.hdr = {List(), 100, static_cast<UINT>(NM_DBLCLK)};
  click.iItem = 0;
  SendMessageW(host_, WM_NOTIFY, 100, reinterpret_cast<LPARAM>(&click));
  EXPECT_EQ(shown_, (std::vector<std::string>{"App.CrunchNumbers", "App.Main"}));
}

// "Show as Inverted" in the context menu asks for the other tree, checked while it is shown;
// the page's rebuild brings the same node back selected when the new tree has it.
TEST_F(CallTreeViewTest, TheContextMenuSwitchesToTheInvertedTree) {
  std::vector<bool> asked;
  view_->OnInvertedChanged = [&](bool inverted) {
    asked.push_back(inverted);
    const std::vector<std::string> path = rows_.PathOf(rows_.Selected());
    rows_.SetTree(inverted ? TCallTree::BuildInverted(stacks_, {}) : TCallTree::Build(stacks_, {}));
    rows_.SelectPath(path);
    view_->Rebuilt();
  };
  view_->SelectRow(rows_.OpenHottestPath());
  std::vector<bool> checked;
  // Runs inside the menu's own loop: reads the item, then chooses it from the keyboard.
  TPostedCheck choose([&] {
    HWND menuWindow = FindWindowW(L"#32768", nullptr);
    if (menuWindow == nullptr) {
      ADD_FAILURE() << "no menu open";
      EndMenu();
      return;
    }
    auto menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
    checked.push_back((GetMenuState(menu, 0, MF_BYPOSITION) & MF_CHECKED) != 0);
    PostMessageW(menuWindow, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menuWindow, WM_KEYDOWN, VK_RETURN, 0);
  });

  choose.Post();
  SendMessageW(List(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(List()), -1);
  EXPECT_TRUE(view_->Inverted());
  EXPECT_EQ(ListColumn(List(), 0), "System.Move|App.LoadFile|App.Log|App.CrunchNumbers|App.Main|App.ProcessBlock");
  EXPECT_EQ(SelectedName(List()), "(none)");

  // Main is both a leaf and the outermost caller: the top-down tree has it at the top too.
  Click(RowNamed(List(), "App.Main"));
  choose.Post();
  SendMessageW(List(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(List()), -1);
  EXPECT_FALSE(view_->Inverted());
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
  EXPECT_EQ(checked, (std::vector<bool>{false, true}));
  EXPECT_EQ(ListColumn(List(), 0), "App.Main");
  EXPECT_EQ(SelectedName(List()), "App.Main");
}

}  // namespace
