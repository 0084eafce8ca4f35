/*
 * Shows one set of profiling results as a child window of three stacked parts: callers on top, a
 * main view in the middle and source at the bottom, with draggable splitters between them. What is
 * selected in the main view decides what the other two show, through ShowSelectionSource and
 * ShowSelectionCallers. Results with call stacks also offer a call tree and a flame graph, which
 * are built when first needed and marked stale when the data, the stack filter or the own-code
 * setting changes. The page fills its models first and then tells the views to reload, so that
 * order has to be kept. Messages can arrive while the constructor runs, which is why HandleMessage
 * tests for views before using them.
 */
#include "ui/ResultsPage.h"

#include <windowsx.h>
#include <commctrl.h>

#include <algorithm>
#include <map>
#include <memory>

#include "foundation/StrUtils.h"
#include "foundation/SystemError.h"
#include "results/FrameKind.h"
#include "foundation/Win32Text.h"
#include "results/RunResults.h"
#include "results/ValueStreams.h"
#include "resultspage/MergeFiles.h"
#include "resultspage/SourceHeat.h"
#include "resultspage/SourcePosition.h"
#include "ui/Controls.h"

namespace {
// OnNotify tells the child controls apart by their window handles, not by these ids.
constexpr int kTreeId = 1;
constexpr int kCallersId = 2;
constexpr int kSourceId = 3;
constexpr int kLabelId = 4;
constexpr int kStackCallersId = 5;
constexpr int kStackCalleesId = 6;
constexpr int kCalleesLabelId = 7;
constexpr int kViewTabsId = 8;
constexpr int kCallTreeId = 9;
constexpr int kFlameGraphId = 10;
// The flame graph's context menu.
constexpr UINT kResetZoomCommand = 1;
// The order must match the values of TPageView: SetView uses the enum value as the tab index, and
// OnNotify casts the chosen index back.
constexpr const char* kViewCaptions[] = {"Hot Spots", "Call Tree", "Flame Graph"};
// The tree keeps at least this much when a splitter is dragged.
constexpr int kMinTreeHeight = 20;
}  // namespace

// tree_ is initialised from *data_, so data_ has to be declared before tree_ in the class; the
// order written here does not decide it.
TResultsPage::TResultsPage(HWND parent, std::unique_ptr<TRunResults> data, std::string caption)
    : data_(std::move(data)), caption_(std::move(caption)), tree_(*data_) {
  // Passing this as the creation parameter lets the window procedure reach the page while the
  // window is being created. handle_ is not assigned here, yet the code below relies on it being
  // set once CreateWindowExW returns.
  RegisterWindowClassOnce(kClassName, &WindowProcOf<TResultsPage>);
  if (CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, nullptr, WS_CHILD | WS_CLIPCHILDREN, 0, 0, 0, 0, parent,
                      nullptr, GetModuleHandleW(nullptr), this) == nullptr)
    RaiseLastOSError();
  hasStacks_ = !data_->CallStacks.Empty();
  // Labels start with no size; Layout places them. SS_NOPREFIX keeps an ampersand in the text from
  // being turned into an underline.
  auto label = [this](int id) {
    HWND made = CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0,
                                handle_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                                nullptr);
    SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont()), FALSE);
    return made;
  };
  callersLabel_ = label(kLabelId);
  calleesLabel_ = label(kCalleesLabelId);
  // These views are handed the page's own models. The page changes a model and then calls Reload
  // on its view.
  callersView_ = std::make_unique<TCallersView>(handle_, kCallersId, callers_);
  stackCallersView_ = std::make_unique<TStackLinksView>(handle_, kStackCallersId, stackCallers_);
  stackCalleesView_ = std::make_unique<TStackLinksView>(handle_, kStackCalleesId, stackCallees_);
  stackCallersView_->OnRowSelected = [this](int row) { StackLinkSelected(stackCallers_, row); };
  stackCalleesView_->OnRowSelected = [this](int row) { StackLinkSelected(stackCallees_, row); };
  viewTabs_ = CreateWindowExW(0, WC_TABCONTROLW, nullptr, WS_CHILD | WS_CLIPSIBLINGS | TCS_FOCUSNEVER, 0, 0, 0, 0,
                              handle_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kViewTabsId)),
                              GetModuleHandleW(nullptr), nullptr);
  SendMessageW(viewTabs_, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont()), FALSE);
  // The count has to stay equal to the number of entries in kViewCaptions.
  for (int i = 0; i < 3; ++i) {
    std::wstring caption = ToWide(kViewCaptions[i]);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = caption.data();
    SendMessageW(viewTabs_, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
  }
  callTreeView_ = std::make_unique<TCallTreeView>(handle_, kCallTreeId, callTreeRows_);
  ShowWindow(callTreeView_->Handle(), SW_HIDE);
  callTreeView_->OnSelectionChanged = [this] { CallTreeSelectionChanged(); };
  callTreeView_->OnShowSource = [this](uint32_t) { CallTreeSelectionChanged(); };
  // While own code is on, the new direction is stored but has no effect on the tree, as
  // MakeCallTree then builds top-down.
  callTreeView_->OnInvertedChanged = [this](bool inverted) {
    inverted_ = inverted;
    RebuildCallTree();
  };
  flameView_ = std::make_unique<TFlameGraphView>(handle_, kFlameGraphId);
  ShowWindow(flameView_->Handle(), SW_HIDE);
  flameView_->OnHover = [this](const std::string& text) {
    if (OnStatusText) OnStatusText(text);
  };
  // The zoomed frame counts as the flame graph's selection, so zooming updates the source and
  // callers like a selection in the call tree.
  flameView_->OnZoomed = [this](uint32_t) { CallTreeSelectionChanged(); };
  // WM_SIZE takes a set treeView_ as the sign that Layout can run, so the other views Layout moves
  // are created before it. source_ is the exception and follows shortly, so nothing between here
  // and its creation may resize the page.
  treeView_ = std::make_unique<TResultsTreeView>(handle_, kTreeId, tree_);
  ShowStackPanes();
  source_ = std::make_unique<TSourceView>(handle_, kSourceId);
  source_->SetLineNumbers(false);
  // The selection handlers of the tree and the callers grid end in ShowSourceAt, which uses
  // source_, so they are connected after it exists.
  treeView_->OnSelectionChanged = [this] { TreeSelectionChanged(); };
  treeView_->OnColumnsResized = [this] { TreeColumnsResized(); };
  callersView_->OnRowSelected = [this](int row) { CallerSelected(row); };
  callersView_->OnColumnsResized = [this] { GridColumnsResized(); };
  Layout();
}

// Destroying the page's window destroys its child windows too. This happens before the members go,
// so messages sent meanwhile still find the models and views.
TResultsPage::~TResultsPage() {
  if (handle_ != nullptr) DestroyWindow(handle_);
}

// The bounds are in the parent's client coordinates, with right and bottom exclusive: {10, 20,
// 310, 220} gives a page of 300 by 200. A changed size arrives as WM_SIZE, which runs Layout.
void TResultsPage::SetBounds(const RECT& bounds) {
  MoveWindow(handle_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
}

// A depth out of range is clamped to the nearest valid one, so -1 becomes 0. The filter is stored
// in the model even at depth Lines, where the method then returns early.
void TResultsPage::SetDepthAndFilter(int depth, const std::string& filter) {
  tree_.SetDepth(static_cast<TResultsDepth>(std::clamp(depth, 0, kResultsDepthCount - 1)));
  tree_.SetFilter(filter);
  // At depth Lines the model keeps its nodes, and so the view keeps what it shows.
  if (tree_.Depth() == TResultsDepth::Lines) return;
  // The nodes have been replaced, so the view must take up the new ones before
  // TreeSelectionChanged asks it for the selected node.
  treeView_->Rebuilt();
  TreeSelectionChanged();
}

// The leading :: is needed: without it the name would find this method, which hides the free
// function.
std::vector<std::string> TResultsPage::FilterItems(int depth) const {
  return ::FilterItems(*data_, static_cast<TResultsDepth>(std::clamp(depth, 0, kResultsDepthCount - 1)));
}

// An empty tree leaves selection and focus alone. silent holds back the keyboard focus but not the
// selection.
void TResultsPage::SelectFirst(bool silent) {
  if (treeView_->RowCount() == 0) return;
  treeView_->Select(treeView_->NodeAt(0));
  if (!silent) SetFocus(treeView_->Handle());
}

// Redraw is switched off while panes fold and move, so a visible page repaints once at the end
// instead of after each step.
void TResultsPage::SetOptions(bool showCallers, bool showSource, bool showBars) {
  // Turning redraw back on would also show a hidden page.
  bool visible = IsWindowVisible(handle_) != FALSE;
  if (visible) SendMessageW(handle_, WM_SETREDRAW, FALSE, 0);
  showCallers_ = showCallers;
  if (!showCallers)
    callersPane_.Fold();
  else if (callersPane_.Folded()) {
    // ShowCallers does nothing while showCallers_ is off, so the contents are out of date when the
    // pane opens again. The flag has to be set before this call, or it would return early as well.
    ShowSelectionCallers();
    callersPane_.Unfold();
  }
  showSource_ = showSource;
  if (showSource)
    sourcePane_.Unfold();
  else
    sourcePane_.Fold();
  ShowSelectionSource();
  showBars_ = showBars;
  treeView_->SetShowBars(showBars);
  Layout();
  if (!visible) return;
  SendMessageW(handle_, WM_SETREDRAW, TRUE, 0);
  // Nothing was painted while redraw was off, so the page and its children are invalidated as a
  // whole.
  RedrawWindow(handle_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_ERASE);
}

void TResultsPage::SetLineNumbers(bool shown) { source_->SetLineNumbers(shown); }

// Nothing is refreshed here. The new function is used from the next selection on, and by the next
// tree built for own code.
void TResultsPage::SetFindSource(std::function<std::string(const TSourcePosition&)> findSource) {
  findSource_ = std::move(findSource);
}

// Adds the files to data_ one by one and then refills the views once. If the second of three files
// throws, the first stays merged, the third is not tried, and the exception reaches the caller
// after the refill.
void TResultsPage::MergeFiles(const std::vector<std::string>& files,
                              std::function<bool(const std::string&)> confirmSameName) {
  // The tree's and grid's entities are copies: they stay valid while data_ grows.
  auto refill = [this] {
    // Merged files may have brought call stacks.
    ShowStackPanes();
    // Has to follow ShowStackPanes, which updates hasStacks_; Layout reads it to split the top
    // pane and make room for the tabs.
    Layout();
    tree_.FillModules();
    treeView_->Rebuilt();
    SelectFirst(true);
  };
  try {
    for (const std::string& file : files) {
      // A file that needs confirming is skipped when the user declines, and also when no
      // confirmSameName was given.
      if (MergeAsksFirst(caption_, file) && !(confirmSameName && confirmSameName(file))) continue;
      data_->MergeResults(LoadResultsFile(file));
    }
  } catch (...) {
    refill();
    throw;
  }
  refill();
}

// A null entity means the tree's selection. If nothing is selected either, null goes on to
// SourcePositionOf.
void TResultsPage::ShowSource(const TPrfBaseInfo* entity) {
  if (entity == nullptr) {
    const TResultsNode* selected = treeView_->Selected();
    if (selected != nullptr) entity = &selected->Entity();
  }
  ShowSourceAt(SourcePositionOf(entity));
}

void TResultsPage::ShowSourceAt(const std::optional<TSourcePosition>& position) {
  std::string file;
  // The lookup runs even while the source pane is off, since showSource_ is tested after it.
  if (position && findSource_) file = findSource_(*position);
  if (!showSource_) return;
  // The heat callback captures locals by reference and dereferences position, so it must be called
  // during ShowLocated and not kept, and only when there is a position. shownSource_ is set only
  // if the view reports that it shows the source, which lets SetStackFilter recolour those lines
  // later.
  const bool shown = source_->ShowLocated(file, position ? position->Line : 0,
                                          [&] { return SourceHeatOf(*data_, *position, stackFilter_); });
  if (shown)
    shownSource_ = position;
  else
    shownSource_.reset();
}

void TResultsPage::ShowCallers(const TResultsNode* node) {
  if (!showCallers_) return;
  if (hasStacks_) {
    // Only procedure and line nodes give a name. For other nodes, or none, it stays empty and
    // ShowStackLinks clears both grids.
    std::string procedure;
    if (node != nullptr) {
      if (auto* proc = dynamic_cast<const TPrfProcInfo*>(&node->Entity()))
        procedure = QualifiedProcedureName(proc->UnitName, proc->Name);
      else if (auto* line = dynamic_cast<const TPrfLineInfo*>(&node->Entity()))
        procedure = QualifiedProcedureName(line->UnitName, line->ProcName);
    }
    ShowStackLinks(procedure);
    return;
  }
  callers_.Show(*data_, node);
  callersView_->Reload();
  SetControlText(callersLabel_, callers_.Label());
}

void TResultsPage::ShowStackLinks(const std::string& procedure) {
  // Remembered so that SetStackFilter can compute the same procedure's links again under a new
  // filter.
  stackProcedure_ = procedure;
  if (procedure.empty()) {
    stackCallers_.Clear();
    stackCallees_.Clear();
  } else {
    // One butterfly fills both grids, so callers and callees come from the same stacks and the
    // same filter.
    const TButterfly butterfly = Butterfly(data_->CallStacks, stackFilter_, procedure);
    stackCallers_.Show(butterfly);
    stackCallees_.Show(butterfly);
  }
  stackCallersView_->Reload();
  stackCalleesView_->Reload();
  SetControlText(callersLabel_, stackCallers_.Label());
  SetControlText(calleesLabel_, stackCallees_.Label());
}

// This shows and hides windows but does not place them, so Layout has to run afterwards.
void TResultsPage::ShowStackPanes() {
  // Results with call stacks show the callers and callees they give; the others, the
  // callers the samples recorded.
  hasStacks_ = !data_->CallStacks.Empty();
  ShowWindow(callersView_->Handle(), hasStacks_ ? SW_HIDE : SW_SHOW);
  ShowWindow(stackCallersView_->Handle(), hasStacks_ ? SW_SHOW : SW_HIDE);
  ShowWindow(stackCalleesView_->Handle(), hasStacks_ ? SW_SHOW : SW_HIDE);
  ShowWindow(calleesLabel_, hasStacks_ ? SW_SHOW : SW_HIDE);
  ShowWindow(viewTabs_, hasStacks_ ? SW_SHOW : SW_HIDE);
  if (!hasStacks_ && view_ != TPageView::HotSpots) SetView(TPageView::HotSpots);
  // Both trees are now stale. The one in view is rebuilt at once; the other waits until SetView
  // opens it.
  callTreeBuilt_ = flameBuilt_ = false;
  if (hasStacks_ && view_ == TPageView::CallTree) RebuildCallTree();
  if (hasStacks_ && view_ == TPageView::FlameGraph) RebuildFlameGraph();
}

// Without call stacks every request ends in Hot Spots, as the other two views have nothing to
// build from.
void TResultsPage::SetView(TPageView view) {
  if (!hasStacks_) view = TPageView::HotSpots;
  view_ = view;
  // Selecting a tab by message sends no TCN_SELCHANGE, so this does not come back through
  // OnNotify.
  SendMessageW(viewTabs_, TCM_SETCURSEL, static_cast<WPARAM>(view), 0);
  if (view == TPageView::CallTree && !callTreeBuilt_) RebuildCallTree();
  if (view == TPageView::FlameGraph && !flameBuilt_) RebuildFlameGraph();
  ShowWindow(treeView_->Handle(), view == TPageView::HotSpots ? SW_SHOW : SW_HIDE);
  ShowWindow(callTreeView_->Handle(), view == TPageView::CallTree ? SW_SHOW : SW_HIDE);
  ShowWindow(flameView_->Handle(), view == TPageView::FlameGraph ? SW_SHOW : SW_HIDE);
  Layout();
  if (view == TPageView::HotSpots)
    TreeSelectionChanged();
  else
    CallTreeSelectionChanged();
}

void TResultsPage::SetOwnCode(bool on) {
  if (ownCode_ == on) return;
  ownCode_ = on;
  // No test of hasStacks_ is needed here: without stacks SetView keeps the page on Hot Spots, and
  // neither rebuild below runs.
  callTreeBuilt_ = flameBuilt_ = false;
  if (view_ == TPageView::CallTree) RebuildCallTree();
  if (view_ == TPageView::FlameGraph) RebuildFlameGraph();
}

void TResultsPage::RebuildFlameGraph() {
  // Top-down whatever the call tree shows: a flame graph of the inverted tree is another view.
  TCallTree tree = ownCode_ ? ChargeOwnCode(data_->CallStacks, stackFilter_, OwnCodeRule()).Tree
                            : TCallTree::Build(data_->CallStacks, stackFilter_);
  flameView_->SetTree(std::move(tree), FrameKinds(data_->CallStacks, false));
  // The stored orientation and highlight are applied after the tree is set, so a highlight chosen
  // before there was a graph still takes effect.
  flameView_->SetRootAtTop(flameRootAtTop_);
  if (!highlight_.empty()) flameView_->SetHighlight(highlight_);
  flameBuilt_ = true;
}

// Gives the share of the graph that matches, in percent: a Share of 0.25 returns 25. Without call
// stacks, or with nothing to mark, there is no value. The text is stored in either case, for
// graphs built later.
std::optional<float> TResultsPage::SetHighlight(const std::string& text) {
  // "All", the filter box's first item, marks nothing.
  highlight_ = SameText(text, "All") ? std::string() : text;
  if (!hasStacks_) return std::nullopt;
  // The share is worked out on the graph itself, so it is built here even if its view is hidden.
  if (!flameBuilt_) RebuildFlameGraph();
  const TFlameHighlight& found = flameView_->SetHighlight(highlight_);
  if (highlight_.empty()) return std::nullopt;
  return static_cast<float>(found.Share * 100);
}

void TResultsPage::SetFlameRootAtTop(bool atTop) {
  flameRootAtTop_ = atTop;
  flameView_->SetRootAtTop(atTop);
}

// position holds screen coordinates as WM_CONTEXTMENU sends them. The GET_X_LPARAM and
// GET_Y_LPARAM macros keep the sign, which matters on a monitor to the left of or above the
// primary one.
void TResultsPage::FlameContextMenu(LPARAM position) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING | (flameView_->Graph().Zoomed() != 0 ? 0 : MF_GRAYED), kResetZoomCommand,
              L"Reset Zoom");
  POINT at{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
  // From the keyboard: at the window's corner.
  if (position == -1) {
    at = {0, 0};
    ClientToScreen(flameView_->Handle(), &at);
  }
  // TPM_RETURNCMD makes the call return the chosen id instead of posting WM_COMMAND; closing the
  // menu without a choice returns 0.
  const UINT chosen = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, handle_, nullptr));
  DestroyMenu(menu);
  if (chosen == kResetZoomCommand) {
    flameView_->ResetZoom();
    // With nothing zoomed the selection's name is empty, so the source and callers panes must be
    // brought in line.
    CallTreeSelectionChanged();
  }
}

TOwnCodeRule TResultsPage::OwnCodeRule() const {
  TOwnCodeRule rule;
  if (!findSource_) return rule;
  // A unit is the program's own when its source is found; each unit is looked up once.
  auto found = std::make_shared<std::map<std::string, bool>>();
  // Copying a std::function copies its captures, so the cache sits behind a shared_ptr and all
  // copies of the rule use one map. Each call of OwnCodeRule starts an empty cache, so a rebuild
  // looks the units up afresh.
  rule.SourceFound = [found, findSource = findSource_](const TCallStacks::TFrame& frame) {
    const TAddrLocationInfo& at = frame.Location;
    const std::string unit = ProcedureSourceName(at.Proc, at.Unit);
    auto [entry, made] = found->try_emplace(unit, false);
    // The key is the unit alone, so the first frame met from a unit decides for its later frames,
    // whatever Source those carry.
    if (made) entry->second = !findSource(TSourcePosition{unit, 0, at.Source}).empty();
    return entry->second;
  };
  return rule;
}

TCallTree TResultsPage::MakeCallTree() const {
  // Own code cuts the stacks below their charged frame: top-down only.
  if (ownCode_) return ChargeOwnCode(data_->CallStacks, stackFilter_, OwnCodeRule()).Tree;
  return inverted_ ? TCallTree::BuildInverted(data_->CallStacks, stackFilter_)
                   : TCallTree::Build(data_->CallStacks, stackFilter_);
}

void TResultsPage::RebuildCallTree() {
  const bool first = !callTreeBuilt_ && callTreeRows_.RowCount() == 0;
  // The path is taken by name before SetTree, since a row number of the old tree means nothing in
  // the new one.
  const std::vector<std::string> path =
      callTreeRows_.Selected() >= 0 ? callTreeRows_.PathOf(callTreeRows_.Selected()) : std::vector<std::string>{};
  callTreeRows_.SetTree(MakeCallTree());
  callTreeBuilt_ = true;
  // The first time, the hottest path opens; afterwards the same place is kept where it exists.
  if (first || path.empty() || callTreeRows_.SelectPath(path) < 0) callTreeRows_.OpenHottestPath();
  callTreeView_->Rebuilt();
  // The other panes follow the view on screen, so rebuilding a call tree that is not in view
  // leaves them alone.
  if (view_ == TPageView::CallTree) CallTreeSelectionChanged();
}

// An empty name means that nothing is selected. Callers handle Hot Spots themselves, because any
// view but the flame graph is answered from the call tree here.
std::string TResultsPage::StackSelectionName() const {
  if (view_ == TPageView::FlameGraph) {
    // The root, the whole graph, is no procedure.
    const uint32_t zoomed = flameView_->Graph().Zoomed();
    return zoomed != 0 ? flameView_->Graph().Tree().Nodes()[zoomed].Name : std::string();
  }
  const std::optional<uint32_t> node = callTreeRows_.SelectedNode();
  return node ? callTreeRows_.Tree().Nodes()[*node].Name : std::string();
}

void TResultsPage::CallTreeSelectionChanged() {
  ShowSelectionSource();
  ShowSelectionCallers();
}

// ShowCallers tests showCallers_ itself but ShowStackLinks does not, hence the test in the second
// branch.
void TResultsPage::ShowSelectionCallers() {
  if (view_ == TPageView::HotSpots)
    ShowCallers(treeView_->Selected());
  else if (showCallers_)
    ShowStackLinks(StackSelectionName());
}

void TResultsPage::ShowSelectionSource() {
  if (view_ == TPageView::HotSpots) return ShowSource(nullptr);
  const std::string name = StackSelectionName();
  // An empty name becomes an empty position, which makes ShowSourceAt forget the source shown
  // before.
  ShowSourceAt(name.empty() ? std::nullopt : StackProcedureSource(data_->CallStacks, name));
}

void TResultsPage::SetStackFilter(const TStackFilter& filter) {
  stackFilter_ = filter;
  // The heat of the lines shown follows the filter.
  if (shownSource_ && !source_->Hint().empty()) source_->SetHeat(SourceHeatOf(*data_, *shownSource_, stackFilter_));
  callTreeBuilt_ = flameBuilt_ = false;
  if (hasStacks_ && view_ == TPageView::CallTree) RebuildCallTree();
  if (hasStacks_ && view_ == TPageView::FlameGraph) RebuildFlameGraph();
  // Computes the links again for the same procedure. While the pane is folded this is skipped,
  // because SetOptions refills it on unfolding.
  if (hasStacks_ && showCallers_) ShowStackLinks(stackProcedure_);
}

// Moves the source only: the two grids stay on their current procedure, so the user can step
// through its callers and callees.
void TResultsPage::StackLinkSelected(const TStackLinksGrid& grid, int row) {
  if (row < 0 || row >= grid.RowCount()) return;
  ShowSourceAt(StackProcedureSource(data_->CallStacks, grid.Name(row)));
}

void TResultsPage::TreeSelectionChanged() {
  const TResultsNode* selected = treeView_->Selected();
  ShowSource(selected != nullptr ? &selected->Entity() : nullptr);
  ShowCallers(selected);
}

void TResultsPage::CallerSelected(int row) {
  if (row < 0 || row >= callers_.RowCount()) return;
  // The "???" row has no caller: the tree's selection stands in.
  ShowSource(callers_.Row(row).Entity.get());
}

// The handler is not told which column changed, so it finds it by comparing the real widths with
// the stored ones. A column stored as 120 that now measures 150 is saved as 150, and
// AfterTreeColumnResize then works out the widths that follow from it.
void TResultsPage::TreeColumnsResized() {
  if (syncingWidths_) return;
  for (int column = 0; column < static_cast<int>(widths_.Tree.size()); ++column) {
    int width = ListView_GetColumnWidth(treeView_->Handle(), column);
    if (width == widths_.Tree[static_cast<size_t>(column)]) continue;
    widths_.Tree[static_cast<size_t>(column)] = width;
    widths_ = AfterTreeColumnResize(widths_, column);
  }
  ApplyColumnWidths();
}

void TResultsPage::GridColumnsResized() {
  if (syncingWidths_) return;
  for (int column = 0; column < static_cast<int>(widths_.Grid.size()); ++column) {
    int width = ListView_GetColumnWidth(callersView_->Handle(), column);
    if (width == widths_.Grid[static_cast<size_t>(column)]) continue;
    widths_.Grid[static_cast<size_t>(column)] = width;
    widths_ = AfterGridColumnResize(widths_, column);
  }
  ApplyColumnWidths();
}

void TResultsPage::ApplyColumnWidths() {
  // Setting a width notifies again; the models already agree.
  syncingWidths_ = true;
  // Only widths that differ are set, which spares needless notifications and repaints.
  for (size_t i = 0; i < widths_.Tree.size(); ++i)
    if (ListView_GetColumnWidth(treeView_->Handle(), i) != widths_.Tree[i])
      ListView_SetColumnWidth(treeView_->Handle(), i, widths_.Tree[i]);
  for (size_t i = 0; i < widths_.Grid.size(); ++i)
    if (ListView_GetColumnWidth(callersView_->Handle(), i) != widths_.Grid[i])
      ListView_SetColumnWidth(callersView_->Handle(), i, widths_.Grid[i]);
  syncingWidths_ = false;
}

// Places everything from the top down. With a splitter of 4, say, a height of 600, callers of 100
// and source of 150, the main view with its tabs runs from 104 to 446 and the source from 450 to
// 600.
void TResultsPage::Layout() {
  RECT client{};
  GetClientRect(handle_, &client);
  int width = client.right;
  int height = client.bottom;
  int callers = callersPane_.Height();
  int source = sourcePane_.Height();
  // Limited to the pane's height so that callers - label cannot go below zero when the pane is
  // folded or very low.
  int label = std::min(kCallersLabelHeight, callers);
  int treeTop = callers + kSplitterHeight;
  // In a window too low for all panes the main view shrinks to nothing rather than to a negative
  // height.
  int treeBottom = std::max(treeTop, height - source - kSplitterHeight);
  // Ten windows are moved below. DeferWindowPos may return a different handle, so each result has
  // to replace moves.
  HDWP moves = BeginDeferWindowPos(10);
  // With call stacks the callers take the left half and the callees the right.
  const int callersWidth = hasStacks_ ? width / 2 : width;
  moves = DeferWindowPos(moves, callersLabel_, nullptr, 0, 0, callersWidth, label, SWP_NOZORDER | SWP_NOACTIVATE);
  moves = DeferWindowPos(moves, callersView_->Handle(), nullptr, 0, label, width, callers - label,
                         SWP_NOZORDER | SWP_NOACTIVATE);
  moves = DeferWindowPos(moves, stackCallersView_->Handle(), nullptr, 0, label, callersWidth, callers - label,
                         SWP_NOZORDER | SWP_NOACTIVATE);
  moves = DeferWindowPos(moves, calleesLabel_, nullptr, callersWidth, 0, width - callersWidth, label,
                         SWP_NOZORDER | SWP_NOACTIVATE);
  moves = DeferWindowPos(moves, stackCalleesView_->Handle(), nullptr, callersWidth, label, width - callersWidth,
                         callers - label, SWP_NOZORDER | SWP_NOACTIVATE);
  // The tabs above the view they choose.
  const int tabs = hasStacks_ ? std::min(kViewTabsHeight, treeBottom - treeTop) : 0;
  moves = DeferWindowPos(moves, viewTabs_, nullptr, 0, treeTop, width, tabs, SWP_NOZORDER | SWP_NOACTIVATE);
  treeTop += tabs;
  // The three main views get the same rectangle, hidden ones included, so they are already in
  // place when SetView shows one.
  moves = DeferWindowPos(moves, treeView_->Handle(), nullptr, 0, treeTop, width, treeBottom - treeTop,
                         SWP_NOZORDER | SWP_NOACTIVATE);
  moves = DeferWindowPos(moves, callTreeView_->Handle(), nullptr, 0, treeTop, width, treeBottom - treeTop,
                         SWP_NOZORDER | SWP_NOACTIVATE);
  moves = DeferWindowPos(moves, flameView_->Handle(), nullptr, 0, treeTop, width, treeBottom - treeTop,
                         SWP_NOZORDER | SWP_NOACTIVATE);
  moves = DeferWindowPos(moves, source_->Handle(), nullptr, 0, treeBottom + kSplitterHeight, width, source,
                         SWP_NOZORDER | SWP_NOACTIVATE);
  EndDeferWindowPos(moves);
}

// Returns 1 for the splitter under the callers, 2 for the one above the source and 0 elsewhere.
// With the numbers given at Layout, y from 100 to 103 gives 1 and from 446 to 449 gives 2.
int TResultsPage::SplitterAt(int y) const {
  int callers = callersPane_.Height();
  if (y >= callers && y < callers + kSplitterHeight) return 1;
  int sourceTop = ClientHeight(handle_) - sourcePane_.Height();
  if (y >= sourceTop - kSplitterHeight && y < sourceTop) return 2;
  return 0;
}

// Keeps the starting position and height, so each move is measured from the start of the drag and
// rounding or clamping cannot add up. The capture keeps moves coming when the mouse leaves the
// page.
void TResultsPage::OnMouseDown(int y) {
  dragging_ = SplitterAt(y);
  if (dragging_ == 0) return;
  dragStartY_ = y;
  dragStartHeight_ = dragging_ == 1 ? callersPane_.Height() : sourcePane_.Height();
  SetCapture(handle_);
}

void TResultsPage::OnMouseMove(int y) {
  if (dragging_ == 0 || GetCapture() != handle_) return;
  // Room is what both panes may share. With a height of 600, splitters of 4 and the tree's minimum
  // of 20 it is 572, so a source of 150 leaves at most 422 for the callers. The std::max calls
  // below keep each upper limit from falling under the lower one, as std::clamp requires. Dragging
  // down enlarges the callers but shrinks the source, hence the opposite signs.
  int room = ClientHeight(handle_) - 2 * kSplitterHeight - kMinTreeHeight;
  if (dragging_ == 1)
    callersPane_.SetHeight(std::clamp(dragStartHeight_ + y - dragStartY_, 1, std::max(1, room - sourcePane_.Height())));
  else
    sourcePane_.SetHeight(std::clamp(dragStartHeight_ - (y - dragStartY_), 0, std::max(0, room - callersPane_.Height())));
  Layout();
}

// WM_SETCURSOR carries no position, so the mouse is asked for it. During a drag the sizing cursor
// stays even when the mouse has left the splitter.
bool TResultsPage::OnSetCursor() {
  POINT at{};
  GetCursorPos(&at);
  ScreenToClient(handle_, &at);
  if (dragging_ == 0 && SplitterAt(at.y) == 0) return false;
  SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_SIZENS)));
  return true;
}

LRESULT TResultsPage::OnCtlColorStatic(HDC dc, HWND control) {
  if (control != callersLabel_ && control != calleesLabel_) return DefWindowProcW(handle_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                      reinterpret_cast<LPARAM>(control));
  SetBkColor(dc, GetSysColor(COLOR_INFOBK));
  SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
  // This brush belongs to the system and must not be deleted.
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_INFOBK));
}

// Passes a notification to the view that owns the sending control. What the view does not mark as
// handled gets the default treatment, and its result is dropped.
LRESULT TResultsPage::OnNotify(NMHDR* header) {
  bool handled = false;
  LRESULT result = 0;
  if (header->hwndFrom == treeView_->Handle())
    result = treeView_->Notify(header, handled);
  else if (header->hwndFrom == callersView_->Handle())
    result = callersView_->Notify(header, handled);
  else if (header->hwndFrom == stackCallersView_->Handle())
    result = stackCallersView_->Notify(header, handled);
  else if (header->hwndFrom == stackCalleesView_->Handle())
    result = stackCalleesView_->Notify(header, handled);
  else if (header->hwndFrom == callTreeView_->Handle())
    result = callTreeView_->Notify(header, handled);
  else if (header->hwndFrom == viewTabs_ && header->code == TCN_SELCHANGE) {
    SetView(static_cast<TPageView>(SendMessageW(viewTabs_, TCM_GETCURSEL, 0, 0)));
    handled = true;
  }
  return handled ? result : DefWindowProcW(handle_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(header));
}

LRESULT TResultsPage::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      if (treeView_) Layout();
      return 0;
    case WM_NOTIFY:
      // Controls can notify while the constructor is still running. treeView_ is the last created
      // of the views OnNotify asks, so once it is set the others exist.
      if (treeView_ && callersView_) return OnNotify(reinterpret_cast<NMHDR*>(lParam));
      break;
    case WM_CTLCOLORSTATIC:
      return OnCtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_LBUTTONDOWN:
      OnMouseDown(GET_Y_LPARAM(lParam));
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      // ReleaseCapture sends WM_CAPTURECHANGED, which comes back in here and ends the drag. When
      // another window takes the capture that message comes alone, and the drag ends without a
      // release.
      if (dragging_ != 0 && message == WM_LBUTTONUP) ReleaseCapture();
      dragging_ = 0;
      return 0;
    case WM_CONTEXTMENU:
      if (flameView_ && reinterpret_cast<HWND>(wParam) == flameView_->Handle()) {
        FlameContextMenu(lParam);
        return 0;
      }
      break;
    case WM_SETCURSOR:
      // wParam is the window under the mouse, so the child controls keep their own cursors;
      // returning TRUE stops further processing.
      if (reinterpret_cast<HWND>(wParam) == handle_ && OnSetCursor()) return TRUE;
      break;
  }
  return DefWindowProcW(handle_, message, wParam, lParam);
}
