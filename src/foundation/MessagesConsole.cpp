#include <cstdio>
#include <iostream>
#include <string>

#include "foundation/Messages.h"

namespace {
// Natively there are no windows: errors and information go to standard error, and a
// question is asked on the terminal (no answer counts as no).
class TConsolePresenter : public TMessagePresenter {
 public:
  void ShowError(const std::string& text) override { std::fprintf(stderr, "Erreur: %s\n", text.c_str()); }
  void ShowInformation(const std::string& text) override { std::fprintf(stderr, "Information: %s\n", text.c_str()); }
  bool AskYesNo(const std::string& text) override {
    std::fprintf(stderr, "%s [y/N] ", text.c_str());
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
  }
};
}  // namespace

TMessagePresenter& PlatformMessagePresenter() {
  static TConsolePresenter presenter;
  return presenter;
}
