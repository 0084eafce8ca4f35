#include "monitor/HTTPRequest.h"

#include "foundation/StrUtils.h"
#include "foundation/TextConv.h"

namespace {

// The header fields the server keeps apart, by lower-case name.
void StoreField(THTTPRequest& r, const std::string& name, const std::string& value) {
  struct TField {
    const char* Name;
    std::string THTTPRequest::*Member;
  };
  static const TField kFields[] = {
      {"accept", &THTTPRequest::Accept},
      {"accept-language", &THTTPRequest::AcceptLanguage},
      {"accept-encoding", &THTTPRequest::AcceptEncoding},
      {"accept-charset", &THTTPRequest::AcceptCharset},
      {"content-type", &THTTPRequest::ContentType},
      {"cache-control", &THTTPRequest::CacheControl},
      {"cookie", &THTTPRequest::Cookie},
      {"connection", &THTTPRequest::Connection},
      {"expect", &THTTPRequest::Expect},
      {"host", &THTTPRequest::Host},
      {"if-modified-since", &THTTPRequest::IfModifiedSince},
      {"origin", &THTTPRequest::Origin},
      {"proxy-connection", &THTTPRequest::ProxyConnection},
      {"referer", &THTTPRequest::Referer},
      {"user-agent", &THTTPRequest::UserAgent},
      {"via", &THTTPRequest::Via},
  };
  std::string lower = LowerCase(name);
  if (lower == "content-length") {
    // Only a plain non-negative decimal counts; anything else reads 0. A number too long for
    // 64 bits reads as the largest length, which the server refuses.
    bool digits = !value.empty();
    for (char c : value) digits = digits && c >= '0' && c <= '9';
    int64_t n = 0;
    if (digits && value.size() > 18)
      n = INT64_MAX;
    else if (digits)
      for (char c : value) n = n * 10 + (c - '0');
    r.ContentLength = digits ? n : 0;
    return;
  }
  for (const TField& f : kFields) {
    if (lower == f.Name) {
      r.*f.Member = value;
      if (f.Member == &THTTPRequest::Origin) r.HasOrigin = true;
      if (f.Member == &THTTPRequest::Via) r.HasVia = true;
      return;
    }
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

size_t FindHeaderEnd(std::string_view data) {
  size_t at = data.find("\r\n\r\n");
  return at == std::string_view::npos ? 0 : at + 4;
}

bool ParseHTTPHeader(std::string_view header, THTTPRequest& request) {
  THTTPRequest r;
  size_t lineEnd = header.find('\r');
  if (lineEnd == std::string_view::npos) return false;
  std::string_view line = header.substr(0, lineEnd);
  size_t s1 = line.find(' ');
  if (s1 == std::string_view::npos || s1 == 0) return false;
  size_t s2 = line.find(' ', s1 + 1);
  if (s2 == std::string_view::npos || s2 == s1 + 1 || s2 + 1 >= line.size()) return false;
  r.Method = std::string(line.substr(0, s1));
  r.URL = std::string(line.substr(s1 + 1, s2 - s1 - 1));
  r.Version = std::string(line.substr(s2 + 1));

  size_t pos = lineEnd;
  for (;;) {
    // Each line ends in "\r\n"; the empty line ends the header.
    if (header.substr(pos, 2) != "\r\n") return false;
    pos += 2;
    size_t end = header.find('\r', pos);
    if (end == std::string_view::npos) return false;
    if (end == pos) break;
    std::string_view field = header.substr(pos, end - pos);
    size_t colon = field.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string name(field.substr(0, colon));
    std::string value(TrimView(field.substr(colon + 1)));
    StoreField(r, name, value);
    r.Headers.emplace_back(std::move(name), std::move(value));
    pos = end;
  }
  request = std::move(r);
  return true;
}

TFirstBytes ClassifyFirstBytes(std::string_view peeked) {
  size_t space = peeked.find(' ');
  // A method word of at least three letters, then a space.
  if (space != std::string_view::npos && space >= 3) return TFirstBytes::Request;
  return peeked.size() > 50 ? TFirstBytes::Garbled : TFirstBytes::NeedMore;
}

std::string URLDecode(std::string_view url) {
  std::string bytes;
  bytes.reserve(url.size());
  for (size_t i = 0; i < url.size(); ++i) {
    char c = url[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < url.size()) {
      int hi = HexDigit(url[i + 1]), lo = HexDigit(url[i + 2]);
      bytes += hi >= 0 && lo >= 0 ? static_cast<char>(hi * 16 + lo) : '?';
      i += 2;
    } else {
      bytes += c;
    }
  }
  return IsValidUtf8(bytes) ? bytes : Utf16ToUtf8(Utf8ToUtf16(bytes));
}

std::string DecodedPath(std::string_view url) {
  std::string decoded = URLDecode(url);
  size_t q = decoded.find('?');
  return q == std::string::npos ? decoded : decoded.substr(0, q);
}

std::string URLParams(std::string_view url) {
  size_t q = url.find('?');
  return q == std::string_view::npos ? std::string() : std::string(url.substr(q + 1));
}

std::string PathExtension(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}
