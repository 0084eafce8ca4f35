// The Call Tree of a results page as a virtual report list view over TCallTreeRows: the
// control holds only the count of the visible rows and asks the model for each cell it
// shows. The page owns the model and the tree in it: when the inverted tree is asked for
// from the context menu, it builds that tree, gives it to the model and calls Rebuilt.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "resultspage/CallTreeRows.h"

class TCallTreeView {
 public:
  // rows must outlive the view.
  TCallTreeView(HWND parent, int id, TCallTreeRows& rows);
  ~TCallTreeView();
  TCallTreeView(const TCallTreeView&) = delete;
  TCallTreeView& operator=(const TCallTreeView&) = delete;

  HWND Handle() const { return list_; }

  // The model's rows or selection changed outside the view (SetTree, OpenHottestPath,
  // SelectPath): shows them, without telling OnSelectionChanged.
  void Rebuilt();
  // The selected row's node in the model's tree.
  std::optional<uint32_t> SelectedNode() const { return rows_.SelectedNode(); }
  // Selects a row (none for -1), shows it and tells OnSelectionChanged.
  void SelectRow(int row);

  bool Inverted() const { return inverted_; }
  // The state the menu item shows, without telling OnInvertedChanged.
  void SetInverted(bool inverted) { inverted_ = inverted; }

  // WM_NOTIFY from the list; handled says whether the result counts.
  LRESULT Notify(NMHDR* header, bool& handled);

  // Enter or a double click on a row: the node in the model's tree.
  std::function<void(uint32_t node)> OnShowSource;
  std::function<void()> OnSelectionChanged;
  // "Show as Inverted" was chosen: the new state.
  std::function<void(bool inverted)> OnInvertedChanged;
  std::function<void()> OnColumnsResized;

 private:
  static LRESULT CALLBACK ListProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  void HandleKey(WPARAM key);
  void ShowSource();
  void ContextMenu(LPARAM position);
  void Toggle(int row);
  // After the model's rows changed: the count, the selection, and OnSelectionChanged when
  // the model moved the selection to another node.
  void Refresh();
  void ShowSelectionQuietly();
  void TellIfSelectionMoved();
  void GetDispInfo(NMLVDISPINFOW& info);
  LRESULT CustomDraw(NMLVCUSTOMDRAW& draw);

  TCallTreeRows& rows_;
  HWND list_ = nullptr;
  std::optional<uint32_t> lastSelected_;
  bool quiet_ = false;
  bool inverted_ = false;
};
