/*
 * Throws failed assertions as exceptions whose text names the source unit and line.
 */
#include "foundation/Exceptions.h"

#include <string_view>

namespace {
// Cuts the folder first, then from the last dot on: "src/a.b.cpp" gives "a.b".
std::string_view UnitName(std::string_view file) {
  size_t slash = file.find_last_of("/\\");
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  size_t dot = file.rfind('.');
  if (dot != std::string_view::npos) file = file.substr(0, dot);
  return file;
}
}  // namespace

void RaiseAssertion(const char* file, int line, const char* text) {
  std::string message = text;
  message += " (";
  message += UnitName(file);
  message += ", line ";
  message += std::to_string(line);
  message += ")";
  throw EAssertionFailed(message);
}
