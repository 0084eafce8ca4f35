// A results page: one set of results in its own tab of the main window, which owns the
// results from then on. From top to bottom: the callers of the selected entity (folded to a
// pixel until shown; with call stacks, its callers and its callees side by side), a
// splitter, the results tree (with call stacks, under tabs that choose it, the call tree or
// the flame graph), a splitter and the source view.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "results/RunResults.h"
#include "resultspage/CallTreeRows.h"
#include "resultspage/CallersGrid.h"
#include "resultspage/CollapsiblePane.h"
#include "resultspage/ColumnWidths.h"
#include "resultspage/SourcePosition.h"
#include "resultspage/ResultsTree.h"
#include "resultspage/StackLinksGrid.h"
#include "ui/CallTreeView.h"
#include "ui/CallersView.h"
#include "ui/FlameGraphView.h"
#include "ui/StackLinksView.h"
#include "ui/ResultsTreeView.h"
#include "ui/SourceView.h"
#include "ui/WindowObject.h"

// The views the page's tabs choose, in their order.
enum class TPageView { HotSpots, CallTree, FlameGraph };

class TResultsPage {
 public:
  static constexpr const wchar_t* kClassName = L"TarvixResultsPage";
  static constexpr int kCallersLabelHeight = 16;
  static constexpr int kSplitterHeight = 4;
  static constexpr int kViewTabsHeight = 24;

  TResultsPage(HWND parent, std::unique_ptr<TRunResults> data, std::string caption);
  ~TResultsPage();
  TResultsPage(const TResultsPage&) = delete;
  TResultsPage& operator=(const TResultsPage&) = delete;

  HWND Handle() const { return handle_; }
  const std::string& Caption() const { return caption_; }
  TRunResults& Data() { return *data_; }
  void SetBounds(const RECT& bounds);

  // The depth box's index (TResultsDepth) and the filter box's text: rebuilds the tree.
  void SetDepthAndFilter(int depth, const std::string& filter);
  // The filter box's items for a depth; the first is to be selected.
  std::vector<std::string> FilterItems(int depth) const;
  // Selects the first top-level node; unless silent the tree takes the focus.
  void SelectFirst(bool silent = false);
  // The options "Show Callers", "Show Source Location" and "Show Ratio Bars": a pane hidden
  // keeps its height and gets it back when shown again; the callers are filled first.
  void SetOptions(bool showCallers, bool showSource, bool showBars);
  void SetLineNumbers(bool shown);
  // Full path of a position's source, empty when not found (the main window's FindSourceFile).
  void SetFindSource(std::function<std::string(const TSourcePosition&)> findSource);
  // Merges results files into the page's, asking confirmSameName first about a file named
  // like the page (false skips it), then shows the module tree with its first node
  // selected. A file that fails to load raises its error; the ones before stay merged.
  void MergeFiles(const std::vector<std::string>& files, std::function<bool(const std::string&)> confirmSameName);

  // Shows the source of entity, or of the tree's selection when none.
  void ShowSource(const TPrfBaseInfo* entity);
  // Fills the callers grid for a node of the tree, empty for none; with call stacks, the
  // callers and callees grids of its procedure.
  void ShowCallers(const TResultsNode* node);
  // Whether the results hold call stacks, and which of their samples the stack views count.
  bool HasStacks() const { return hasStacks_; }
  const TStackFilter& StackFilter() const { return stackFilter_; }
  void SetStackFilter(const TStackFilter& filter);
  // Library and system time charged to the nearest frame of the program's own code in the
  // stack views.
  void SetOwnCode(bool on);
  bool OwnCode() const { return ownCode_; }
  // The tab shown; results without call stacks have the hot spots alone.
  TPageView View() const { return view_; }
  void SetView(TPageView view);

  TResultsTree& Tree() { return tree_; }
  TResultsTreeView& TreeView() { return *treeView_; }
  TCallersGrid& Callers() { return callers_; }
  TCallersView& CallersView() { return *callersView_; }
  HWND CallersLabel() const { return callersLabel_; }
  TSourceView& Source() { return *source_; }
  TStackLinksGrid& StackCallers() { return stackCallers_; }
  TStackLinksGrid& StackCallees() { return stackCallees_; }
  TStackLinksView& StackCallersView() { return *stackCallersView_; }
  TStackLinksView& StackCalleesView() { return *stackCalleesView_; }
  HWND ViewTabs() const { return viewTabs_; }
  TCallTreeRows& CallTreeRows() { return callTreeRows_; }
  TCallTreeView& CallTreeView() { return *callTreeView_; }
  TFlameGraphView& FlameGraphView() { return *flameView_; }
  // The filter box's text marks the flame graph's frames that hold it; their share of the
  // samples, or none without a text.
  std::optional<float> SetHighlight(const std::string& text);
  // Where the flame graph has its root: at the top (an icicle) or at the bottom.
  void SetFlameRootAtTop(bool atTop);
  bool FlameRootAtTop() const { return flameRootAtTop_; }
  // The flame graph's frame under the mouse ("Name (N samples, P%)"), empty when none; and
  // the highlight's share; for the status bar.
  std::function<void(const std::string&)> OnStatusText;
  const TCollapsiblePane& CallersPane() const { return callersPane_; }
  const TCollapsiblePane& SourcePane() const { return sourcePane_; }
  const TColumnWidths& ColumnWidths() const { return widths_; }

 private:
  friend LRESULT CALLBACK ::WindowProcOf<TResultsPage>(HWND, UINT, WPARAM, LPARAM);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnNotify(NMHDR* header);
  LRESULT OnCtlColorStatic(HDC dc, HWND control);
  void OnMouseDown(int y);
  void OnMouseMove(int y);
  bool OnSetCursor();
  // Which splitter is at y: 1 above the tree, 2 below it, 0 none.
  int SplitterAt(int y) const;
  void Layout();
  void TreeSelectionChanged();
  void CallerSelected(int row);
  // The callers and callees of a procedure named as the stacks name it; empty for none.
  void ShowStackLinks(const std::string& procedure);
  void StackLinkSelected(const TStackLinksGrid& grid, int row);
  void ShowSourceAt(const std::optional<TSourcePosition>& position);
  // Shows the grids and tabs the results call for, by whether they hold call stacks.
  void ShowStackPanes();
  // The call tree of the stack filter, own code and inversion, keeping the selected path.
  void RebuildCallTree();
  TCallTree MakeCallTree() const;
  void CallTreeSelectionChanged();
  // The callers and the source of the shown view's selection.
  void ShowSelectionCallers();
  void ShowSelectionSource();
  void RebuildFlameGraph();
  // The name the shown stack view has selected: the call tree's row, the flame graph's zoom.
  std::string StackSelectionName() const;
  void FlameContextMenu(LPARAM position);
  TOwnCodeRule OwnCodeRule() const;
  void TreeColumnsResized();
  void GridColumnsResized();
  void ApplyColumnWidths();

  HWND handle_ = nullptr;
  std::unique_ptr<TRunResults> data_;
  std::string caption_;
  TResultsTree tree_;
  TCallersGrid callers_;
  std::unique_ptr<TResultsTreeView> treeView_;
  std::unique_ptr<TCallersView> callersView_;
  std::unique_ptr<TSourceView> source_;
  HWND callersLabel_ = nullptr;
  bool hasStacks_ = false;
  TStackFilter stackFilter_;
  std::string stackProcedure_;
  // The position whose file the source view shows, for its heat.
  std::optional<TSourcePosition> shownSource_;
  TStackLinksGrid stackCallers_{TStackLinksGrid::TSide::Callers};
  TStackLinksGrid stackCallees_{TStackLinksGrid::TSide::Callees};
  std::unique_ptr<TStackLinksView> stackCallersView_;
  std::unique_ptr<TStackLinksView> stackCalleesView_;
  HWND calleesLabel_ = nullptr;
  HWND viewTabs_ = nullptr;
  TPageView view_ = TPageView::HotSpots;
  TCallTreeRows callTreeRows_;
  std::unique_ptr<TCallTreeView> callTreeView_;
  // Built when first shown, and again when what it shows changes.
  bool callTreeBuilt_ = false;
  bool inverted_ = false;
  bool ownCode_ = false;
  std::unique_ptr<TFlameGraphView> flameView_;
  bool flameBuilt_ = false;
  bool flameRootAtTop_ = false;
  std::string highlight_;
  std::function<std::string(const TSourcePosition&)> findSource_;
  TCollapsiblePane callersPane_ = TCollapsiblePane::CallersPanel();
  TCollapsiblePane sourcePane_ = TCollapsiblePane::SourceView();
  TColumnWidths widths_;
  bool syncingWidths_ = false;
  bool showCallers_ = false;
  bool showSource_ = true;
  bool showBars_ = true;
  // The splitter being dragged (0 none), where the drag began and the pane's height then.
  int dragging_ = 0;
  int dragStartY_ = 0;
  int dragStartHeight_ = 0;
};
