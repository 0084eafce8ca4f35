// A small pocket calculator for the Tools menu: the arithmetic in TCalculator, the window over it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

// Works as a pocket calculator does, left to right without precedence: "2+3*4=" shows 20.
// Keys: '0'-'9', '.', '+', '-', '*', '/', '=', 'C' (clear all), '\b' (erase the last digit).
// After an error only a digit, '.' or 'C' is taken, and each starts afresh.
class TCalculator {
 public:
  // False for a key the calculator does not know; it is then ignored.
  bool Press(char key);
  const std::string& Display() const { return display_; }

  static constexpr const char* kDivisionByZero = "Cannot divide by zero";
  static constexpr const char* kOverflow = "Overflow";

 private:
  void Clear();
  void Digit(char digit);
  void Point();
  void Operator(char op);
  void Equals();
  void Erase();
  void ApplyPending();
  double Value() const;

  std::string display_ = "0";
  double accumulator_ = 0;
  char pending_ = 0;     // the operator waiting for its right operand
  bool fresh_ = true;    // the next digit starts a new number
  bool error_ = false;
};

// Shows the calculator modally over owner. onShown, for tests, runs once it is up; it must
// close the dialog (WM_CLOSE).
void ShowCalculator(HWND owner, const std::function<void(HWND dialog)>& onShown = {});

// The display's id, so tests can read it; a key's button has the id kCalculatorKeyBase + key.
enum : int { kCalculatorDisplay = 200, kCalculatorKeyBase = 0x400 };
