// The results tree of a results page as a virtual report list view: the control holds no
// items, only the count of the visible nodes, and asks TResultsTree for each cell it shows,
// so that big results stay fast. Expanded nodes are kept here; the model fills a node the
// first time it opens.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "resultspage/ResultsTree.h"

struct TListColumn {
  const char* Caption;
  int Width;
  int Format;  // LVCFMT_LEFT or LVCFMT_RIGHT
};

// A visible report list view of owner data with its columns, whole-row selection.
HWND CreateVirtualList(HWND parent, int id, const std::vector<TListColumn>& columns, bool gridLines);
// Subclasses the list: column width changes of its header call onColumnsResized.
void WatchColumnWidths(HWND list, std::function<void()>* onColumnsResized);
// The selected row, -1 for none.
int SelectedRow(HWND list);
// Selects one row (none for -1) and shows it.
void SelectRow(HWND list, int row);

class TResultsTreeView {
 public:
  TResultsTreeView(HWND parent, int id, TResultsTree& tree);
  ~TResultsTreeView();
  TResultsTreeView(const TResultsTreeView&) = delete;
  TResultsTreeView& operator=(const TResultsTreeView&) = delete;

  HWND Handle() const { return list_; }

  // The model's nodes were replaced: nothing is expanded or selected any more.
  void Rebuilt();
  int RowCount() const { return static_cast<int>(rows_.size()); }
  TResultsNode* NodeAt(int row) const;
  int RowOf(const TResultsNode* node) const;
  TResultsNode* Selected() const;
  // Selects a node (none clears the selection) and tells OnSelectionChanged.
  void Select(TResultsNode* node);

  bool IsExpanded(const TResultsNode& node) const { return expanded_.contains(&node); }
  // Opening a node the first time fills it through the model.
  void SetExpanded(TResultsNode& node, bool expanded);
  void Toggle(TResultsNode& node) { SetExpanded(node, !IsExpanded(node)); }
  // The same column again turns the direction round; another starts with its default.
  void SortBy(int column);

  void SetShowBars(bool shown);

  // WM_NOTIFY from the list; handled says whether the result counts.
  LRESULT Notify(NMHDR* header, bool& handled);

  std::function<void()> OnSelectionChanged;
  std::function<void()> OnColumnsResized;

 private:
  static LRESULT CALLBACK ListProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  LRESULT HandleKey(WPARAM key);
  bool OnGlyph(LPARAM point, int& row) const;
  void Flatten();
  void AddVisible(const TResultsNode& node);
  // Re-flattens and keeps the selected node selected, without telling anyone.
  void Refresh();
  void SetSelectionQuietly(const TResultsNode* node);
  void GetDispInfo(NMLVDISPINFOW& info);
  LRESULT CustomDraw(NMLVCUSTOMDRAW& draw);
  void DrawRatioCell(HDC dc, int row, int column);

  TResultsTree& tree_;
  HWND list_ = nullptr;
  std::vector<TResultsNode*> rows_;
  std::unordered_set<const TResultsNode*> expanded_;
  const TResultsNode* lastSelected_ = nullptr;
  bool quiet_ = false;
  bool showBars_ = true;
};
