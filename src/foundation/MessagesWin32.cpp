/*
 * Shows messages as modal Windows message boxes, each call blocking until the user answers.
 */
#include <windows.h>

#include "foundation/Messages.h"
#include "foundation/Win32Text.h"

namespace {
class TMessageBoxPresenter : public TMessagePresenter {
 public:
  void ShowError(const std::string& text) override {
    // GetActiveWindow gives null when the calling thread has no active window; MB_TASKMODAL then
    // still disables that thread's top-level windows.
    MessageBoxW(GetActiveWindow(), ToWide(text).c_str(), L"Erreur", MB_OK | MB_ICONERROR | MB_TASKMODAL);
  }
  void ShowInformation(const std::string& text) override {
    MessageBoxW(GetActiveWindow(), ToWide(text).c_str(), L"Information", MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
  }
  bool AskYesNo(const std::string& text) override {
    // Anything but IDYES counts as no, including the 0 returned when the box cannot be shown.
    return MessageBoxW(GetActiveWindow(), ToWide(text).c_str(), L"Confirmation",
                       MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL) == IDYES;
  }
};
}  // namespace

TMessagePresenter& PlatformMessagePresenter() {
  static TMessageBoxPresenter presenter;
  return presenter;
}
