// Child controls placed at positions given at 96 dpi and scaled to the screen's, in the
// window font: the small vocabulary the pages and dialogs are built from.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "project/ProjectSettings.h"

struct TBounds {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
};

// Pixels at 96 dpi to the screen's pixels.
int Scaled(int pixels96);
// The height of a window's client area.
int ClientHeight(HWND window);
TBounds Scaled(const TBounds& bounds96);
// "Segoe UI" where the system has it (Windows Vista and later), else "Arial", at the size of
// the system's message font. Created once, kept for the program's life.
HFONT WindowFont();

std::string ControlText(HWND control);
void SetControlText(HWND control, std::string_view text);
bool IsChecked(HWND button);
void SetChecked(HWND button, bool checked);

HWND CreateLabel(HWND parent, const TBounds& bounds96, std::string_view caption, DWORD extraStyle = 0);
HWND CreateButton(HWND parent, int id, const TBounds& bounds96, std::string_view caption, DWORD extraStyle = 0);
HWND CreateCheckBox(HWND parent, int id, const TBounds& bounds96, std::string_view caption);
// firstOfGroup starts a new radio group (and a new tab stop).
HWND CreateRadioButton(HWND parent, int id, const TBounds& bounds96, std::string_view caption, bool firstOfGroup);
HWND CreateEdit(HWND parent, int id, const TBounds& bounds96, DWORD extraStyle = 0);
HWND CreateDropDownList(HWND parent, int id, const TBounds& bounds96, const std::vector<std::string>& items);
// A lowered bevel drawn behind the controls of a group; they stay children of parent, so
// their notifications reach it.
HWND CreateBevel(HWND parent, const TBounds& bounds96);

// An edit with an up-down control: whole numbers within limits, stepped by limits.Step.
class TSpinEdit {
 public:
  TSpinEdit() = default;
  TSpinEdit(HWND parent, int id, const TBounds& bounds96, const TSpinLimits& limits, int32_t value);

  HWND Edit() const { return edit_; }
  HWND UpDown() const { return upDown_; }
  // The edit's text as a number brought into range; the last good value when it is none.
  int32_t Value() const;
  void SetValue(int32_t value);
  void Enable(bool enabled);

 private:
  HWND edit_ = nullptr;
  HWND upDown_ = nullptr;
  TSpinLimits limits_{0, 0, 1};
};

// One tooltip control for a window's hints.
class THints {
 public:
  explicit THints(HWND owner);
  // An empty text removes the control's hint.
  void Set(HWND control, std::string_view text);
  std::string Get(HWND control) const;
  HWND Handle() const { return tooltip_; }

 private:
  HWND owner_;
  HWND tooltip_;
};
