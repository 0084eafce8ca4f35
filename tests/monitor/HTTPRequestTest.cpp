/*
 * Feeds literal strings to the request parsing and URL functions and checks what they return, with
 * no socket or server involved. The order follows a request on its way in: ClassifyFirstBytes
 * judges the opening bytes, FindHeaderEnd locates the end of the header, ParseHTTPHeader fills a
 * THTTPRequest, and the URL helpers take the path apart. The tests share no state, so they can run
 * in any order.
 */
#include <gtest/gtest.h>

#include "monitor/HTTPRequest.h"

namespace {

TEST(HTTPRequestParser, SplitsRequestLineAndKeepsKnownFields) {
  // Request line cut at the first two spaces; names compared without regard to case.
  const std::string header =
      "GET /a%20b?x=1 HTTP/1.1\r\nHOST: h:880\r\naccept-encoding: gzip\r\nConnection: keep-alive\r\n"
      "Origin: http://o\r\nX-Other: one: two\r\nContent-Length: 12\r\n\r\n";
  THTTPRequest r;
  ASSERT_TRUE(ParseHTTPHeader(header, r));
  EXPECT_EQ(r.Method, "GET");
  EXPECT_EQ(r.URL, "/a%20b?x=1");
  EXPECT_EQ(r.Version, "HTTP/1.1");
  EXPECT_EQ(r.Host, "h:880");
  EXPECT_EQ(r.AcceptEncoding, "gzip");
  EXPECT_EQ(r.Connection, "keep-alive");
  EXPECT_TRUE(r.HasOrigin);
  EXPECT_FALSE(r.HasVia);
  EXPECT_EQ(r.ContentLength, 12);
  // Fields that have a member of their own, such as Host, are listed here as well, in the order
  // sent. The size is asserted first because the next lines index the list.
  ASSERT_EQ(r.Headers.size(), 6u);
  EXPECT_EQ(r.Headers[4].first, "X-Other");
  // Only the first colon separates name from value, so the second one stays in the value.
  EXPECT_EQ(r.Headers[4].second, "one: two");
}

TEST(HTTPRequestParser, RejectsMalformedHeaders) {
  const char* const kBad[] = {
      "GET /\r\n\r\n",                      // no version
      "GET  HTTP/1.1\r\n\r\n",              // empty URL
      " / HTTP/1.1\r\n\r\n",                // empty method
      "GET / \r\n\r\n",                     // empty version
      "GET / HTTP/1.1",                     // no carriage return at all
      "GET / HTTP/1.1\r\nNoColon\r\n\r\n",  // a field without a colon
      "GET / HTTP/1.1\r\n: v\r\n\r\n",      // a field without a name
      "GET / HTTP/1.1\r\nA: b\r\n",         // no empty line
      "GET / HTTP/1.1\rX\n\r\n",            // a lone carriage return
  };
  for (const char* text : kBad) {
    // A fresh request for each text, so nothing parsed from one case can carry over into the next.
    THTTPRequest r;
    EXPECT_FALSE(ParseHTTPHeader(text, r)) << text;
  }
}

// A bad length does not fail the parse: it reads as zero, and a value too large for 64 bits is
// held at INT64_MAX. "1e3" gives 0 and not 1, so leading digits alone are not enough.
TEST(HTTPRequestParser, ContentLengthReadsZeroUnlessPlainDecimal) {
  const std::pair<const char*, int64_t> kCases[] = {
      {"17", 17}, {"abc", 0}, {"-5", 0}, {"", 0}, {"99999999999999999999999", INT64_MAX}, {"1e3", 0}};
  for (const auto& [value, expected] : kCases) {
    THTTPRequest r;
    ASSERT_TRUE(ParseHTTPHeader(std::string("POST / HTTP/1.0\r\nContent-Length: ") + value + "\r\n\r\n", r));
    EXPECT_EQ(r.ContentLength, expected) << value;
  }
}

TEST(HTTPRequestParser, FindsTheEndOfTheHeader) {
  // The request line has 14 characters and the two line ends add 4, so 18 is the offset of the "b"
  // in "body". A result of 0 means that the empty line has not arrived yet.
  EXPECT_EQ(FindHeaderEnd("GET / HTTP/1.0\r\n\r\nbody"), 18u);
  EXPECT_EQ(FindHeaderEnd("GET / HTTP/1.0\r\n"), 0u);
  EXPECT_EQ(FindHeaderEnd(""), 0u);
}

TEST(HTTPFirstBytes, WaitsForAMethodWordAndClosesOnGarble) {
  // The limit counts all bytes received, not the length of the first word: "ab " with 60 more
  // bytes is garbled although it has a space at its third character.
  const std::pair<std::string, TFirstBytes> kCases[] = {
      {"", TFirstBytes::NeedMore},
      {"GE", TFirstBytes::NeedMore},
      {"GET", TFirstBytes::NeedMore},
      {"GET ", TFirstBytes::Request},
      {"OPTIONS /", TFirstBytes::Request},
      {"A B", TFirstBytes::NeedMore},                  // a space before the fourth character
      {std::string(50, 'x'), TFirstBytes::NeedMore},  // 50 bytes still wait
      {std::string(51, 'x'), TFirstBytes::Garbled},
      {"ab " + std::string(60, 'x'), TFirstBytes::Garbled},
  };
  for (const auto& [bytes, expected] : kCases) EXPECT_EQ(ClassifyFirstBytes(bytes), expected) << bytes;
}

TEST(HTTPURL, DecodesEscapesPlusAndCutsTheQuery) {
  const std::pair<const char*, const char*> kDecode[] = {
      {"/a%20b", "/a b"},
      {"/a+b", "/a b"},
      {"/%zz", "/?"},                // not hexadecimal
      {"/%4", "/%4"},                // too short to be an escape
      {"/%C3%A9t%C3%A9", "/\xC3\xA9t\xC3\xA9"},
      {"/%FF", "/\xEF\xBF\xBD"},     // invalid UTF-8 replaced
  };
  for (const auto& [in, out] : kDecode) EXPECT_EQ(URLDecode(in), out) << in;
  EXPECT_EQ(DecodedPath("/sampling.xml?x=1"), "/sampling.xml");
  EXPECT_EQ(DecodedPath("/a%3Fb"), "/a");  // decoded first, then cut
  // The parameters start after the first question mark, and a later one belongs to them.
  EXPECT_EQ(URLParams("/p?x=1?y"), "x=1?y");
  EXPECT_EQ(URLParams("/p"), "");
}

TEST(HTTPURL, ExtensionOfTheLastSegment) {
  EXPECT_EQ(PathExtension("/style.css"), ".css");
  EXPECT_EQ(PathExtension("/"), "");
  // The dot belongs to a directory, so the last segment has no extension.
  EXPECT_EQ(PathExtension("/dir.d/file"), "");
  EXPECT_EQ(PathExtension("/a.tar.gz"), ".gz");
}

}  // namespace
