// The flame graph window on a top-level window, driven by its mouse and key messages: a click
// zooms into the frame under it, Escape goes back, hovering tells the frame, and painting
// holds at any size.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "WindowTests.h"
#include "ui/FlameGraphView.h"

namespace {

TCallTree SmallTree() {
  TCallTree::TBuilder builder;
  const std::string a = "Main.Run", b = "Work.Crunch", c = "System.Move", d = "kernel32.dll+0x10";
  const struct {
    std::vector<const std::string*> Path;
    int64_t Samples;
  } paths[] = {{{&a, &b}, 4}, {{&a, &c}, 2}, {{&a}, 1}, {{&d, &b}, 3}};
  for (const auto& path : paths) builder.Add(path.Path, path.Samples);
  return builder.Finish();
}

LPARAM At(POINT point) { return MAKELPARAM(point.x, point.y); }

class FlameGraphViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_WINDOWS();
    host_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(host_, nullptr) << GetLastError();
    view_ = std::make_unique<TFlameGraphView>(host_, 100);
    MoveWindow(view_->Handle(), 0, 0, 400, 200, FALSE);
    view_->SetTree(SmallTree(), {{"Main.Run", TFrameKind::Own}, {"System.Move", TFrameKind::Library}});
    view_->OnHover = [this](const std::string& text) { hovers_.push_back(text); };
  }
  void TearDown() override {
    view_.reset();
    if (host_ != nullptr) DestroyWindow(host_);
  }

  // The node at "Name/Name" from the root, and the middle of its rectangle as painted now.
  uint32_t Node(const std::string& path) const {
    const TFlameGraph& graph = view_->Graph();
    uint32_t node = 0;
    for (size_t from = 0; from < path.size();) {
      size_t to = std::min(path.find('/', from), path.size());
      for (uint32_t child : graph.Node(node).Children)
        if (graph.Node(child).Name == path.substr(from, to - from)) node = child;
      from = to + 1;
    }
    return node;
  }
  POINT Middle(uint32_t node) const {
    for (const TFlameRect& rect : view_->Graph().Visible(view_->Viewport()))
      if (rect.Node == node) return {(rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2};
    ADD_FAILURE() << "not visible: " << view_->Graph().Node(node).Name;
    return {-1, -1};
  }
  void Click(POINT point) {
    SendMessageW(view_->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, At(point));
    SendMessageW(view_->Handle(), WM_LBUTTONUP, 0, At(point));
  }

  HWND host_ = nullptr;
  std::unique_ptr<TFlameGraphView> view_;
  std::vector<std::string> hovers_;
};

// A click zooms into the frame under it, whichever way up; Escape goes back.
TEST_F(FlameGraphViewTest, ClickZoomsAndEscapeGoesBack) {
  for (bool rootAtTop : {false, true}) {
    view_->SetRootAtTop(rootAtTop);
    const uint32_t move = Node("Main.Run/System.Move");
    Click(Middle(move));
    EXPECT_EQ(view_->Graph().Zoomed(), move) << rootAtTop;
    EXPECT_EQ(GetFocus(), view_->Handle()) << "the click takes the focus";
    // Zoomed, its caller fills the width: a click on its far edge zooms out to it.
    const uint32_t run = Node("Main.Run");
    POINT callerEdge = Middle(run);
    callerEdge.x = view_->Viewport().Width - 2;
    Click(callerEdge);
    EXPECT_EQ(view_->Graph().Zoomed(), run) << rootAtTop;
    SendMessageW(view_->Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(view_->Graph().Zoomed(), 0u) << rootAtTop;
  }
  // Pressed on one frame and let go on another is no click.
  SendMessageW(view_->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, At(Middle(Node("Main.Run"))));
  SendMessageW(view_->Handle(), WM_LBUTTONUP, 0, At(Middle(Node("kernel32.dll+0x10"))));
  EXPECT_EQ(view_->Graph().Zoomed(), 0u);
  view_->Zoom(Node("Main.Run"));
  view_->ResetZoom();
  EXPECT_EQ(view_->Graph().Zoomed(), 0u);
}

// Moving over a frame tells its hover text once; off the frames, an empty one.
TEST_F(FlameGraphViewTest, HoverTellsTheFrame) {
  const POINT system = Middle(Node("kernel32.dll+0x10"));
  SendMessageW(view_->Handle(), WM_MOUSEMOVE, 0, At(system));
  SendMessageW(view_->Handle(), WM_MOUSEMOVE, 0, At({system.x + 1, system.y}));
  SendMessageW(view_->Handle(), WM_MOUSEMOVE, 0, At({5, 5}));  // above the three rows
  SendMessageW(view_->Handle(), WM_MOUSEMOVE, 0, At(Middle(0)));
  EXPECT_EQ(hovers_, (std::vector<std::string>{"kernel32.dll+0x10 (3 samples, 30.00%)", "",
                                               "(all) (10 samples, 100.00%)"}));
}

TEST_F(FlameGraphViewTest, HighlightGivesItsShare) {
  EXPECT_DOUBLE_EQ(view_->SetHighlight("crunch").Share, 0.7);
  EXPECT_TRUE(view_->SetHighlight("").Nodes.empty());
}

// Painting at no size, a large size and back paints the frames' colours where they lie.
TEST_F(FlameGraphViewTest, PaintsAtAnySize) {
  ShowWindow(host_, SW_SHOWNOACTIVATE);
  for (SIZE size : {SIZE{0, 0}, SIZE{3000, 2000}, SIZE{1, 1}, SIZE{400, 200}}) {
    MoveWindow(view_->Handle(), 0, 0, size.cx, size.cy, FALSE);
    InvalidateRect(view_->Handle(), nullptr, TRUE);
    UpdateWindow(view_->Handle());
  }
  const uint32_t run = Node("Main.Run");
  TFlameRect rect;
  for (const TFlameRect& r : view_->Graph().Visible(view_->Viewport()))
    if (r.Node == run) rect = r;
  const TRgb fill = view_->Graph().Fill(rect);
  HDC dc = GetDC(view_->Handle());
  // Near the right end, clear of the label.
  const COLORREF painted = GetPixel(dc, rect.Right - 4, rect.Top + 2);
  ReleaseDC(view_->Handle(), dc);
  if (painted == CLR_INVALID) GTEST_SKIP() << "the screen cannot be read back here";
  EXPECT_EQ(painted, RGB(fill.R, fill.G, fill.B));
}

}  // namespace
