// The program's messages recorded instead of shown, for the window tests; questions are
// answered "No".
#pragma once

#include <string>
#include <vector>

#include "foundation/Messages.h"

class TRecordedMessages : public TMessagePresenter {
 public:
  std::vector<std::string> Errors;
  std::vector<std::string> Informations;
  TRecordedMessages() { SetMessagePresenter(this); }
  ~TRecordedMessages() override { SetMessagePresenter(nullptr); }
  TRecordedMessages(const TRecordedMessages&) = delete;
  TRecordedMessages& operator=(const TRecordedMessages&) = delete;
  void ShowError(const std::string& text) override { Errors.push_back(text); }
  void ShowInformation(const std::string& text) override { Informations.push_back(text); }
  bool AskYesNo(const std::string&) override { return false; }
};
