// A compare page: two runs of a program compared in their own tab of the main window, which
// owns both runs from then on. From top to bottom: the depth box, the "Inclusive" check box
// (when both runs hold call stacks) and the comparison's summary; the rows of the comparison
// as a virtual list over TCompareRows, with the shares' bars and the change coloured; a
// splitter and the source view of the selected row.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "results/RunResults.h"
#include "resultspage/CollapsiblePane.h"
#include "resultspage/CompareRows.h"
#include "resultspage/SourcePosition.h"
#include "ui/SourceView.h"
#include "ui/WindowObject.h"

class TComparePage {
 public:
  static constexpr const wchar_t* kClassName = L"TarvixComparePage";
  static constexpr int kSplitterHeight = 4;

  // Compares the procedures of the runs before any window is made: raises what CompareRuns
  // raises, and then makes none. The first row is selected.
  TComparePage(HWND parent, std::unique_ptr<TRunResults> base, std::unique_ptr<TRunResults> next, std::string caption);
  ~TComparePage();
  TComparePage(const TComparePage&) = delete;
  TComparePage& operator=(const TComparePage&) = delete;

  HWND Handle() const { return handle_; }
  const std::string& Caption() const { return caption_; }
  void SetBounds(const RECT& bounds);

  const TCompareRows& Rows() const { return rows_; }
  HWND List() const { return list_; }
  HWND DepthBox() const { return depthBox_; }
  HWND InclusiveBox() const { return inclusiveBox_; }
  HWND SummaryLabel() const { return summary_; }
  TSourceView& Source() { return *source_; }
  const TCollapsiblePane& SourcePane() const { return sourcePane_; }

  // The depth box and the check box: the runs are compared again, the row selected before
  // kept selected where it still is one, else the first. A comparison that fails says why
  // in an error message and leaves the page as it was.
  void SetDepth(TCompareDepth depth);
  void SetInclusive(bool inclusive);
  // The same column again turns the direction round; another starts with its default.
  void SortBy(int column);
  // The selected row, -1 for none.
  int Selected() const;
  // Selects a row (none for -1) and shows its source.
  void Select(int row);
  // The list takes the keyboard's focus.
  void Focus() { SetFocus(list_); }

  // The options "Show Source Location" and "Show Ratio Bars", as on a results page.
  void SetOptions(bool showSource, bool showBars);
  void SetLineNumbers(bool shown);
  // Full path of a position's source, empty when not found (the main window's FindSourceFile).
  void SetFindSource(std::function<std::string(const TSourcePosition&)> findSource);

 private:
  friend LRESULT CALLBACK ::WindowProcOf<TComparePage>(HWND, UINT, WPARAM, LPARAM);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnNotify(NMHDR* header);
  LRESULT CustomDraw(NMLVCUSTOMDRAW& draw);
  void Compare(const TCompareOptions& options);
  // The model's rows changed: the list shows them with the named row selected, or the first.
  void Reload(const std::string& selectedName);
  void ShowSortArrow();
  void ShowSelectionSource();
  void ShowSourceAt(const std::optional<TSourcePosition>& position, const TRunResults* run);
  void Layout();
  bool OnSplitter(int y) const;
  void OnMouseDown(int y);
  void OnMouseMove(int y);
  bool OnSetCursor();

  HWND handle_ = nullptr;
  std::unique_ptr<TRunResults> base_;
  std::unique_ptr<TRunResults> next_;
  std::string caption_;
  TCompareRows rows_;
  HWND depthBox_ = nullptr;
  HWND inclusiveBox_ = nullptr;
  HWND summary_ = nullptr;
  HWND list_ = nullptr;
  std::unique_ptr<TSourceView> source_;
  std::function<std::string(const TSourcePosition&)> findSource_;
  // Folds to nothing as the results page's does; with no callers above the list it starts
  // twice as high.
  TCollapsiblePane sourcePane_{0, 200, 200};
  bool showSource_ = true;
  bool showBars_ = true;
  // Selections the page makes itself show their source without the list's notification.
  bool quiet_ = false;
  bool dragging_ = false;
  int dragStartY_ = 0;
  int dragStartHeight_ = 0;
};
