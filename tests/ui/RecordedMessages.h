// The program's messages recorded instead of shown, for the window tests; questions are
// answered "No" unless a test says otherwise.
#pragma once

#include <string>
#include <vector>

#include "foundation/Messages.h"

class TRecordedMessages : public TMessagePresenter {
 public:
  std::vector<std::string> Errors;
  std::vector<std::string> Informations;
  std::vector<std::string> Questions;
  bool Answer = false;
  TRecordedMessages() { SetMessagePresenter(this); }
  ~TRecordedMessages() override { SetMessagePresenter(nullptr); }
  TRecordedMessages(const TRecordedMessages&) = delete;
  TRecordedMessages& operator=(const TRecordedMessages&) = delete;
  void ShowError(const std::string& text) override { Errors.push_back(text); }
  void ShowInformation(const std::string& text) override { Informations.push_back(text); }
  bool AskYesNo(const std::string& text) override {
    Questions.push_back(text);
    return Answer;
  }
};
