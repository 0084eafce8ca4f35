/*
 * Builds system error messages, fills their numbered inserts and raises them as EOSError. The
 * error number and its text come from LastOSErrorCode and SysErrorMessage, which each platform
 * defines for itself.
 */
#include "foundation/SystemError.h"

#include "foundation/Exceptions.h"

std::string SysErrorMessageFor(uint32_t code, const std::string& fileName) {
  return FillMessageInserts(SysErrorMessage(code), {"\"" + fileName + "\""});
}

std::string FillMessageInserts(std::string_view message, const std::vector<std::string>& inserts) {
  std::string text;
  size_t i = 0;
  while (i < message.size()) {
    if (message[i] != '%' || i + 1 == message.size()) {
      text += message[i++];
      continue;
    }
    size_t end = i + 1;
    size_t number = 0;
    // At most two digits are taken: "%123" is insert 12 followed by a plain "3".
    while (end < message.size() && end < i + 3 && message[end] >= '0' && message[end] <= '9')
      number = number * 10 + static_cast<size_t>(message[end++] - '0');
    if (end == i + 1) {
      // "%%" and the other escapes are two characters: a "%1" after them is no insert.
      text += message.substr(i, 2);
      i += 2;
      continue;
    }
    // An insert may carry a printf form: "%1!s!".
    if (end < message.size() && message[end] == '!') {
      size_t close = message.find('!', end + 1);
      // Without a closing "!" the first one is ordinary text and stays in the message.
      if (close != std::string_view::npos) end = close + 1;
    }
    if (number >= 1 && number <= inserts.size())
      text += inserts[number - 1];
    else
      text += message.substr(i, end - i);
    i = end;
  }
  return text;
}

void RaiseLastOSError() {
  // Read before anything else, since later system calls may overwrite the last error.
  uint32_t code = LastOSErrorCode();
  throw EOSError(SysErrorMessage(code), code);
}

void RaiseWin32Error(const std::string& prefix, uint32_t code) {
  throw EOSError(prefix + "\nWin32: " + SysErrorMessage(code) + " (" + std::to_string(code) + ")", code);
}
