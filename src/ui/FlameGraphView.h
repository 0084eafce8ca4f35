// A flame graph as a child window: paints what TFlameGraph lays out, double-buffered; a
// click zooms into the frame under the mouse, Escape goes back to the whole graph, and the
// frame under the mouse is told through OnHover.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "resultspage/FlameGraph.h"
#include "ui/WindowObject.h"

class TFlameGraphView {
 public:
  static constexpr const wchar_t* kClassName = L"TarvixFlameGraph";
  // At 96 dpi.
  static constexpr int kRowHeight = 18;

  TFlameGraphView(HWND parent, int id);
  ~TFlameGraphView();
  TFlameGraphView(const TFlameGraphView&) = delete;
  TFlameGraphView& operator=(const TFlameGraphView&) = delete;

  HWND Handle() const { return handle_; }
  const TFlameGraph& Graph() const { return graph_; }
  // The window's size and font as the model measures them.
  TFlameViewport Viewport() const;

  // Zoom and highlight start afresh.
  void SetTree(TCallTree tree, TFrameKinds kinds);
  // Case-insensitive; empty clears it.
  const TFlameHighlight& SetHighlight(const std::string& text);
  void SetRootAtTop(bool rootAtTop);
  void Zoom(uint32_t node);
  void ResetZoom();

  // The hover text of the frame under the mouse, empty when it leaves the frames.
  std::function<void(const std::string&)> OnHover;
  // The frame zoomed into by a click or Escape (the root, 0, for the whole graph).
  std::function<void(uint32_t node)> OnZoomed;

 private:
  friend LRESULT CALLBACK ::WindowProcOf<TFlameGraphView>(HWND, UINT, WPARAM, LPARAM);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnPaint();
  void Paint(HDC dc, const RECT& area);
  void OnMouseMove(int x, int y);
  void OnMouseLeave();
  void OnButtonUp(int x, int y);
  void SetHovered(std::optional<uint32_t> node);
  void Redraw();

  HWND handle_ = nullptr;
  TFlameGraph graph_;
  bool rootAtTop_ = false;
  std::optional<uint32_t> hovered_;
  // The frame the left button went down on, zoomed into when it comes up on the same one.
  std::optional<uint32_t> pressed_;
  bool trackingLeave_ = false;
  // The window font's average, measured once.
  double charWidth_ = 7;
};
