/*
 * Sends each message either to the diagnostic log or to a presenter, depending on the unattended
 * flag read at each call. Both settings are process-wide atomics, so they can change while other
 * threads show messages.
 */
#include "foundation/Messages.h"

#include <atomic>

#include "foundation/DiagLog.h"

namespace {
std::atomic<bool> unattended{false};
// Not owned: a presenter set here must outlive its use.
std::atomic<TMessagePresenter*> presenter{nullptr};

TMessagePresenter& Presenter() {
  // Loaded once, so the null test and the dereference see the same pointer even if another thread
  // replaces it.
  TMessagePresenter* p = presenter.load();
  return p != nullptr ? *p : PlatformMessagePresenter();
}

void LogLine(const char* prefix, std::string_view text) {
  std::string line(prefix);
  line += text;
  DiagLog(line);
}
}  // namespace

void ShowErrorMessage(std::string_view text) {
  if (unattended) LogLine("ERRMSG: ", text);
  else Presenter().ShowError(std::string(text));
}

void ShowInfoMessage(std::string_view text) {
  if (unattended) LogLine("INFMSG: ", text);
  else Presenter().ShowInformation(std::string(text));
}

bool AskQuestion(std::string_view text) {
  if (unattended) {
    LogLine("QUEMSG: ", text);
    return false;
  }
  return Presenter().AskYesNo(std::string(text));
}

void SetUnattendedMessages(bool value) { unattended = value; }
bool UnattendedMessages() { return unattended; }
void SetMessagePresenter(TMessagePresenter* p) { presenter = p; }
