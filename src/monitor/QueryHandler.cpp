/*
 * Fills in a handler's answer, choosing the content type from the data, and supplies the reply of
 * a handler class that does not override Execute.
 */
#include "monitor/QueryHandler.h"

bool HoldsNonAscii(std::string_view bytes) {
  // Without the cast, a signed char would never reach 128.
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 128) return true;
  return false;
}

void TContentData::SetText(std::string_view kind, std::string_view utf8) {
  Data = std::string(utf8);
  ContentType = "text/" + std::string(kind) + (HoldsNonAscii(utf8) ? "; charset=utf-8" : "");
}

void TContentData::SetHTML(std::string_view utf8) {
  Data = std::string(utf8);
  ContentType = HoldsNonAscii(utf8) ? "text/html; charset=utf-8" : "text/html";
}

void TContentData::SetXML(std::string_view utf8) {
  Data = std::string(utf8);
  ContentType = "application/xml; charset=utf-8";
}

void TQueryHandler::Execute(int& status, TContentData& content) {
  // Leaves status as the caller preset it.
  content.SetHTML(std::string("Error : ") + ClassName() + ".Execute not implemented<p>");
}
