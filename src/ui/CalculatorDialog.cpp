/*
 * Implements a four-function calculator and the modal window around it. TCalculator is a state
 * machine fed one character at a time: display_ holds the number as text, accumulator_ the left
 * operand, pending_ the operator waiting for its right operand, and fresh_ says that the next
 * digit starts a new number. Button clicks and typed keys both end in TCalculatorDialog::Press,
 * which feeds the calculator and copies its display to the edit control.
 */
#include "ui/CalculatorDialog.h"

#include <cmath>
#include <cstdio>

#include "foundation/SystemError.h"
#include "ui/Controls.h"
#include "ui/WindowObject.h"

namespace {

// As many digits as a double keeps exactly.
constexpr int kMaxDigits = 15;

std::string FormatNumber(double value) {
  char text[32];
  // Fifteen significant digits hide binary rounding: 0.1 + 0.2 shows as 0.3.
  std::snprintf(text, sizeof text, "%.15g", value == 0 ? 0.0 : value);  // no "-0"
  return text;
}

}  // namespace

// Returns false for a character that is no key and leaves the state untouched.
bool TCalculator::Press(char key) {
  if (key >= '0' && key <= '9') {
    Digit(key);
    return true;
  }
  switch (key) {
    case '.': Point(); return true;
    case '+': case '-': case '*': case '/': Operator(key); return true;
    case '=': Equals(); return true;
    case 'C': Clear(); return true;
    case '\b': Erase(); return true;
    default: return false;
  }
}

void TCalculator::Clear() { *this = TCalculator(); }

void TCalculator::Digit(char digit) {
  if (error_) Clear();
  if (fresh_) {
    display_ = "0";
    fresh_ = false;
  }
  int digits = 0;
  // Only digits count towards the limit, not the decimal point; digits beyond it are dropped
  // silently.
  for (char c : display_) digits += c >= '0' && c <= '9';
  // A lone zero is replaced, so 0 then 7 shows "7", while "0." followed by 5 becomes "0.5".
  if (display_ == "0")
    display_ = digit;
  else if (digits < kMaxDigits)
    display_ += digit;
}

void TCalculator::Point() {
  if (error_) Clear();
  if (fresh_) {
    display_ = "0";
    fresh_ = false;
  }
  if (display_.find('.') == std::string::npos) display_ += '.';
}

// Works strictly from left to right, without precedence: 2 + 3 * 4 = applies the addition when *
// is pressed, giving 5, and then shows 20.
void TCalculator::Operator(char op) {
  if (error_) return;
  // A second operator in a row only corrects the first.
  if (pending_ != 0 && !fresh_)
    ApplyPending();
  else if (pending_ == 0)
    accumulator_ = Value();
  if (error_) return;
  pending_ = op;
  fresh_ = true;
}

// Without a second number the shown one serves as the right operand: 5 + = gives 10. Clearing
// pending_ makes a further = do nothing.
void TCalculator::Equals() {
  if (error_ || pending_ == 0) return;
  ApplyPending();
  pending_ = 0;
  fresh_ = true;
}

void TCalculator::Erase() {
  // Only a number being typed can be shortened, not a result or an error text.
  if (error_ || fresh_) return;
  display_.pop_back();
  if (display_.empty() || display_ == "-") display_ = "0";
}

void TCalculator::ApplyPending() {
  double operand = Value();
  switch (pending_) {
    case '+': accumulator_ += operand; break;
    case '-': accumulator_ -= operand; break;
    case '*': accumulator_ *= operand; break;
    case '/':
      // Checked before dividing, so accumulator_ stays unchanged. After an error only a digit, the
      // point or C goes on, each starting from a cleared calculator.
      if (operand == 0) {
        display_ = kDivisionByZero;
        error_ = true;
        return;
      }
      accumulator_ /= operand;
      break;
    default: break;
  }
  // Catches a result too large for a double, before it could be shown as a number.
  if (!std::isfinite(accumulator_)) {
    display_ = kOverflow;
    error_ = true;
    return;
  }
  display_ = FormatNumber(accumulator_);
  fresh_ = true;
}

// The display is the only store of the number being typed; a trailing point, as in "5.", still
// reads as 5.
double TCalculator::Value() const { return std::strtod(display_.c_str(), nullptr); }

namespace {

constexpr wchar_t kClassName[] = L"TarvixCalculator";

// The keypad, row by row under the display and its "C".
constexpr char kKeypad[4][4] = {{'7', '8', '9', '/'}, {'4', '5', '6', '*'}, {'1', '2', '3', '-'}, {'0', '.', '=', '+'}};
constexpr int kMargin = 8, kKeyWidth = 40, kKeyHeight = 30, kGap = 4;

// The calculator key a typed character stands for; 0 for none.
char KeyOfChar(wchar_t c) {
  if (c >= L'0' && c <= L'9') return static_cast<char>(c);
  switch (c) {
    case L'.': case L',': return '.';
    case L'+': case L'-': case L'*': case L'/': case L'=': return static_cast<char>(c);
    case L'\r': return '=';
    case L'c': case L'C': return 'C';
    case L'\b': return '\b';
    default: return 0;
  }
}

class TCalculatorDialog {
 public:
  explicit TCalculatorDialog(HWND owner);
  ~TCalculatorDialog() {
    if (handle_ != nullptr) DestroyWindow(handle_);
  }
  TCalculatorDialog(const TCalculatorDialog&) = delete;
  TCalculatorDialog& operator=(const TCalculatorDialog&) = delete;

  void ShowModal(const std::function<void(HWND)>& onShown);

 private:
  friend LRESULT CALLBACK ::WindowProcOf<TCalculatorDialog>(HWND, UINT, WPARAM, LPARAM);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  // Typed keys go to the calculator, whichever control has the focus.
  bool TakeKey(const MSG& msg);
  void Press(char key);

  HWND owner_;
  HWND handle_ = nullptr;
  HWND display_ = nullptr;
  TCalculator calculator_;
  bool closed_ = false;
};

TCalculatorDialog::TCalculatorDialog(HWND owner) : owner_(owner != nullptr ? GetAncestor(owner, GA_ROOT) : nullptr) {
  RegisterWindowClassOnce(kClassName, &WindowProcOf<TCalculatorDialog>);
  constexpr DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  constexpr DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  // Four columns and five rows, the display row included: 16 + 160 + 12 = 188 wide and 16 + 150 +
  // 16 = 182 high at 96 dpi.
  RECT frame{0, 0, Scaled(2 * kMargin + 4 * kKeyWidth + 3 * kGap), Scaled(2 * kMargin + 5 * kKeyHeight + 4 * kGap)};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  int width = frame.right - frame.left, height = frame.bottom - frame.top;
  if (CreateWindowExW(exStyle, kClassName, L"Calculator", style, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                      (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, owner_, nullptr,
                      GetModuleHandleW(nullptr), this) == nullptr)
    RaiseLastOSError();
  // A constructor that throws runs no destructor: the window must not outlive this object.
  try {
    CreateControls();
  } catch (...) {
    DestroyWindow(handle_);
    throw;
  }
}

void TCalculatorDialog::CreateControls() {
  display_ = CreateEdit(handle_, kCalculatorDisplay, {kMargin, kMargin, 3 * kKeyWidth + 2 * kGap, kKeyHeight},
                        ES_RIGHT | ES_READONLY);
  // Each button's id is the base plus its character code, which HandleMessage subtracts again to
  // find the key.
  CreateButton(handle_, kCalculatorKeyBase + 'C', {kMargin + 3 * (kKeyWidth + kGap), kMargin, kKeyWidth, kKeyHeight},
               "C");
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column) {
      char key = kKeypad[row][column];
      CreateButton(handle_, kCalculatorKeyBase + key,
                   {kMargin + column * (kKeyWidth + kGap), kMargin + (row + 1) * (kKeyHeight + kGap), kKeyWidth,
                    kKeyHeight},
                   std::string(1, key));
    }
  SetControlText(display_, calculator_.Display());
}

void TCalculatorDialog::ShowModal(const std::function<void(HWND)>& onShown) {
  ShowWindow(handle_, SW_SHOW);
  SetFocus(GetDlgItem(handle_, kCalculatorKeyBase + '='));
  if (onShown) onShown(handle_);
  RunModalLoop(handle_, owner_, [this] { return closed_; }, [this](MSG& msg) { return TakeKey(msg); });
  ShowWindow(handle_, SW_HIDE);
}

bool TCalculatorDialog::TakeKey(const MSG& msg) {
  // Messages for windows outside the dialog go on untouched.
  if (msg.hwnd != handle_ && !IsChild(handle_, msg.hwnd)) return false;
  char key = 0;
  // Enter would otherwise be the dialog's OK, and Delete gives no character.
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN)
    key = '=';
  else if (msg.message == WM_KEYDOWN && msg.wParam == VK_DELETE)
    key = 'C';
  else if (msg.message == WM_CHAR)
    key = KeyOfChar(static_cast<wchar_t>(msg.wParam));
  // Whatever is no calculator key, Tab for instance, is left to the modal loop.
  if (key == 0) return false;
  Press(key);
  return true;
}

void TCalculatorDialog::Press(char key) {
  calculator_.Press(key);
  SetControlText(display_, calculator_.Display());
}

LRESULT TCalculatorDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      // Cancel is tested first and closes the dialog; ids outside the 127 above the base are
      // ignored, so the cast to char stays in range.
      if (id == IDCANCEL)
        closed_ = true;
      else if (id > kCalculatorKeyBase && id < kCalculatorKeyBase + 128)
        Press(static_cast<char>(id - kCalculatorKeyBase));
      return 0;
    }
    case WM_CLOSE:
      closed_ = true;
      return 0;
    default:
      return DefWindowProcW(handle_, message, wParam, lParam);
  }
}

}  // namespace

// Returns only when the dialog is closed; each call starts with a new calculator, so no number
// carries over.
void ShowCalculator(HWND owner, const std::function<void(HWND dialog)>& onShown) {
  TCalculatorDialog dialog(owner);
  dialog.ShowModal(onShown);
}
