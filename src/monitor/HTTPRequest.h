// An HTTP request as the server receives it, and the parsing of its header. The parser works
// over bytes only, so that it can be tested and fuzzed without sockets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct THTTPRequest {
  std::string Method;
  // As it stands on the request line: undecoded, with any "?" and parameters.
  std::string URL;
  std::string Version;
  // Every header line as (name, value), in the order received.
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Accept, AcceptLanguage, AcceptEncoding, AcceptCharset, ContentType;
  // 0 when the field is missing or not a number.
  int64_t ContentLength = 0;
  std::string CacheControl, Cookie, Connection, Expect, Host, IfModifiedSince, Origin,
      ProxyConnection, Referer, UserAgent, Via;
  bool HasOrigin = false;
  bool HasVia = false;
  std::string Body;
};

// The longest request header accepted; a longer one makes the request invalid.
constexpr size_t kMaxHeaderLength = 64 * 1024;
// The largest body accepted; a request announcing more is invalid.
constexpr int64_t kMaxBodyLength = 1024 * 1024;

// Where the header ends: the offset just past "\r\n\r\n", or 0 when it is not complete.
size_t FindHeaderEnd(std::string_view data);

// Parses a header (request line and fields, up to and including the empty line). The request
// line is cut at its first two spaces and ends at the first carriage return; each field is
// split at its first colon, its name compared without regard to case. False when the header
// does not parse.
bool ParseHTTPHeader(std::string_view header, THTTPRequest& request);

// What the first bytes of a connection tell before the header is read.
enum class TFirstBytes {
  NeedMore,  // no method word yet: wait for more
  Request,   // a method word followed by a space: read the header
  Garbled,   // more than 50 bytes without one: close
};
TFirstBytes ClassifyFirstBytes(std::string_view peeked);

// "%" and two hexadecimal digits become that byte ("?" when the digits are not hexadecimal),
// "+" a space; the result is UTF-8 with invalid sequences replaced.
std::string URLDecode(std::string_view url);
// The decoded path: the URL decoded and cut before its first "?".
std::string DecodedPath(std::string_view url);
// The text after the first "?" of the raw URL, or empty.
std::string URLParams(std::string_view url);
// The file extension of a path, with its dot; empty when the last segment has none.
std::string PathExtension(std::string_view path);
