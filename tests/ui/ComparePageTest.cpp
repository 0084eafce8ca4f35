// The compare page on a hidden top-level window, read back through its controls: the change
// painted in its colour over the list, the shares' bars, and the depth box and the
// "Inclusive" check box comparing again.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <tuple>

#include "../results/CallStacksSupport.h"
#include "../results/ResultsModelSupport.h"
#include "WindowTests.h"
#include "foundation/Win32Text.h"
#include "resultspage/RatioBar.h"
#include "ui/ComparePage.h"
#include "ui/Controls.h"

namespace {

// 100 samples each, all under App.Main: Hot.Crunch grows from 40 to 70 and Old.Gone (20)
// leaves, both significant; Work.Process shrinks from 40 to 30, too little to tell.
std::unique_ptr<TRunResults> CrunchRun(int crunch, int process, int gone) {
  auto run = std::make_unique<TRunResults>();
  TStackPaths paths;
  for (auto [unit, proc, line, samples] : {std::tuple{"Hot", "Crunch", 12, crunch},
                                           std::tuple{"Work", "Process", 20, process},
                                           std::tuple{"Old", "Gone", 7, gone}}) {
    if (samples == 0) continue;
    AddEntry(*run, {"App.exe", unit, proc, std::string(unit) + ".pas", line}, samples);
    paths.push_back({{"App.Main", std::string(unit) + "." + proc}, samples});
  }
  run->CallStacks = StacksOf(paths);
  return run;
}

std::string HeaderText(HWND list, int column) {
  wchar_t buffer[64] = {};
  LVCOLUMNW item{};
  item.mask = LVCF_TEXT;
  item.pszText = buffer;
  item.cchTextMax = 64;
  SendMessageW(list, LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(&item));
  return FromWide(buffer);
}

// Shown by its own style: the host window stays hidden.
bool Shown(HWND window) { return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

// The list as it paints itself, pixel by pixel.
class TListPicture {
 public:
  explicit TListPicture(HWND list) : list_(list) {
    GetClientRect(list, &client_);
    HDC screen = GetDC(list);
    dc_ = CreateCompatibleDC(screen);
    ReleaseDC(list, screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = client_.right;
    info.bmiHeader.biHeight = -client_.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    SendMessageW(list, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc_), PRF_CLIENT | PRF_ERASEBKGND);
  }
  ~TListPicture() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }
  // The pixels of a cell in exactly that colour.
  int Count(int row, int column, TRgb colour) const {
    RECT cell{};
    if (!ListView_GetSubItemRect(list_, row, column, LVIR_BOUNDS, &cell)) return -1;
    int count = 0;
    for (int y = cell.top; y < cell.bottom; ++y)
      for (int x = cell.left; x < cell.right; ++x) count += At(x, y) == ColorRefOf(colour) ? 1 : 0;
    return count;
  }

 private:
  HWND list_;
  RECT client_{};
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

class ComparePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_WINDOWS();
    host_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 800, 600, nullptr,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(host_, nullptr);
    page_ = std::make_unique<TComparePage>(host_, CrunchRun(40, 40, 20), CrunchRun(70, 30, 0), "Compare: base.txr");
    page_->SetBounds({0, 0, 760, 500});
    ShowWindow(page_->Handle(), SW_SHOW);
  }
  void TearDown() override {
    page_.reset();
    if (host_ != nullptr) DestroyWindow(host_);
  }
  // A choice in a box of the page, as the box tells the page.
  void Choose(HWND box, WORD code) {
    SendMessageW(page_->Handle(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(box), code), reinterpret_cast<LPARAM>(box));
  }

  HWND host_ = nullptr;
  std::unique_ptr<TComparePage> page_;
};

// Each Change cell is painted in its kind's colour and in no other; the Base and New cells
// paint the bar of their share, none for a run the row is not in.
TEST_F(ComparePageTest, TheChangeIsPaintedInItsColourOverTheSharesBars) {
  HWND list = page_->List();
  ASSERT_EQ(ListRows(list),
            "Hot.Crunch|40.00 %|70.00 %|+30.00|yes\n"
            "Old.Gone|20.00 %||gone|yes\n"
            "Work.Process|40.00 %|30.00 %|-10.00|no\n");
  // Unselected, so that every row paints in its own colours.
  page_->Select(-1);
  TListPicture picture(list);
  const TRgb kinds[] = {ChangeColour(TChangeKind::Grown), ChangeColour(TChangeKind::Shrunk),
                        ChangeColour(TChangeKind::Insignificant)};
  for (int row = 0; row < 3; ++row)
    for (int kind = 0; kind < 3; ++kind) {
      const int count = picture.Count(row, kCompareChangeColumn, kinds[kind]);
      if (kind == row)
        EXPECT_GT(count, 0) << "row " << row;
      else
        EXPECT_EQ(count, 0) << "row " << row << " kind " << kind;
    }

  // Inside the frame, on the bottom row of the fill, left of where the text goes; the same
  // place in the next row, gone from the new run, is bare.
  RECT cell{}, below{};
  ASSERT_TRUE(ListView_GetSubItemRect(list, 0, kCompareNewColumn, LVIR_BOUNDS, &cell));
  ASSERT_TRUE(ListView_GetSubItemRect(list, 1, kCompareNewColumn, LVIR_BOUNDS, &below));
  std::optional<TRatioBar> bar = RatioBarOf({cell.left, cell.top, cell.right, cell.bottom}, 70.0f, 0, false);
  ASSERT_TRUE(bar && bar->GradientRows() > 2);
  const int k = bar->GradientRows() - 1;
  const int x = bar->Bar.Left + 2, y = bar->Bar.Top + k;
  EXPECT_EQ(picture.At(x, y), ColorRefOf(RatioBarRowColour(bar->Top, bar->Colour, k, bar->GradientRows())));
  EXPECT_EQ(picture.At(x, y + below.top - cell.top), GetSysColor(COLOR_WINDOW));
}

// The depth box compares units or lines and names the first column after them; "Inclusive",
// offered when both runs hold call stacks, compares the shares of the samples with each
// procedure on their stack, App.Main's among them; the summary says which.
TEST_F(ComparePageTest, TheBoxesCompareAgain) {
  HWND list = page_->List();
  EXPECT_EQ(ControlText(page_->SummaryLabel()), "Base: 100 samples, New: 100 samples; 2 significant changes at 99 %");
  EXPECT_EQ(HeaderText(list, 0), "Procedure");
  SendMessageW(page_->DepthBox(), CB_SETCURSEL, 0, 0);
  Choose(page_->DepthBox(), CBN_SELCHANGE);
  EXPECT_EQ(HeaderText(list, 0), "Unit");
  EXPECT_EQ(ListRows(list), "Hot|40.00 %|70.00 %|+30.00|yes\nOld|20.00 %||gone|yes\nWork|40.00 %|30.00 %|-10.00|no\n");
  SendMessageW(page_->DepthBox(), CB_SETCURSEL, 2, 0);
  Choose(page_->DepthBox(), CBN_SELCHANGE);
  EXPECT_EQ(HeaderText(list, 0), "Line");
  EXPECT_EQ(ListItemText(list, 0, 0), "Hot.Crunch line 12");
  EXPECT_EQ(page_->Selected(), 0);

  SendMessageW(page_->DepthBox(), CB_SETCURSEL, 1, 0);
  Choose(page_->DepthBox(), CBN_SELCHANGE);
  ASSERT_TRUE(Shown(page_->InclusiveBox()));
  SendMessageW(page_->InclusiveBox(), BM_CLICK, 0, 0);
  EXPECT_TRUE(page_->Rows().Options().Inclusive);
  EXPECT_EQ(ListItemText(list, 3, 0), "App.Main");
  EXPECT_EQ(ListItemText(list, 3, kCompareChangeColumn), "0.00");
  EXPECT_EQ(ControlText(page_->SummaryLabel()),
            "Base: 100 samples, New: 100 samples; 2 significant changes at 99 % (inclusive shares)");

  // Without call stacks in one run the box is not offered.
  auto plain = CrunchRun(70, 30, 0);
  plain->CallStacks = {};
  TComparePage other(host_, CrunchRun(40, 40, 20), std::move(plain), "other");
  EXPECT_FALSE(Shown(other.InclusiveBox()));
}

}  // namespace
