// The standard message routines: one error box (caption "Erreur"), one information box
// (caption "Information") and a yes/no question. In unattended mode they show nothing and
// write "ERRMSG: ", "INFMSG: " or "QUEMSG: " lines to the diagnostic log; a question then
// counts as answered no.
#pragma once

#include <string>
#include <string_view>

// How the messages reach a person: message boxes on Windows, the console natively.
class TMessagePresenter {
 public:
  virtual ~TMessagePresenter() = default;
  virtual void ShowError(const std::string& text) = 0;
  virtual void ShowInformation(const std::string& text) = 0;
  virtual bool AskYesNo(const std::string& text) = 0;
};

void ShowErrorMessage(std::string_view text);
void ShowInfoMessage(std::string_view text);
bool AskQuestion(std::string_view text);

void SetUnattendedMessages(bool unattended);
bool UnattendedMessages();
// Replaces the presenter (tests, or the GUI's own); nullptr restores the platform's.
void SetMessagePresenter(TMessagePresenter* presenter);

// The platform's presenter.
TMessagePresenter& PlatformMessagePresenter();
