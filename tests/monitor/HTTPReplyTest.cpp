/*
 * Checks how a request becomes a reply: BuildReply picks a handler class from a registry and turns
 * its result or its error into a reply, CompressReply may gzip the body, and FormatReplyHeader
 * writes the header lines. Small handler classes, each accepting by extension or by path, stand
 * for the ways a handler can behave. The header tests fill in replies by hand and pass the time as
 * an argument, so the expected dates are fixed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>

#include "foundation/Exceptions.h"
#include "monitor/HTTPReply.h"

namespace {

using ::testing::ElementsAre;

// A request with no body and no optional headers; tests set further fields themselves.
THTTPRequest Request(const std::string& method, const std::string& url) {
  THTTPRequest r;
  r.Method = method;
  r.URL = url;
  r.Version = "HTTP/1.1";
  return r;
}

// Counts the runs of TTextHandler. It outlives each test, so a test that reads it must reset it
// first.
std::atomic<int> gExecuted{0};

// Accepts ".txt" and answers with the decoded parameters it was given.
struct TTextHandler : TQueryHandler {
  const char* ClassName() const override { return "TTextHandler"; }
  static bool AcceptsExtension(std::string_view ext) { return ext == ".txt"; }
  void Execute(int& status, TContentData& content) override {
    ++gExecuted;
    // Echoes the fields set before Execute, so a test can check them through the reply's body.
    content.SetText("plain", "params=" + Params + " port=" + std::to_string(Port) + " cors=" + CORS);
    ExtraHeaders.push_back("X-One: 1");
    CacheDuration = 60;
  }
};
// Accepts everything but lets later classes answer.
struct TLooker : TQueryHandler {
  static bool AcceptsExtension(std::string_view) { return true; }
  // The search goes on past this class, which answers only when no later one accepts.
  static bool KeepLooking() { return true; }
  void Execute(int& status, TContentData& content) override { content.SetText("plain", "looker"); }
};
// Accepts by path and fails.
struct TFailing : TQueryHandler {
  static bool AcceptsPath(std::string_view path) { return path == "/fail"; }
  // The exception must become a reply and not escape from BuildReply.
  void Execute(int&, TContentData&) override { throw EConvertError("bad value"); }
};
// Leaves Execute as the base has it.
struct TLazy : TQueryHandler {
  // The base Execute puts this name into its answer.
  const char* ClassName() const override { return "TLazy"; }
  static bool AcceptsPath(std::string_view path) { return path == "/lazy"; }
};

class HTTPDispatch : public ::testing::Test {
 protected:
  // TLooker is registered first and accepts everything, so each answer from another class shows
  // that the search went on past it. The fixture is built anew for each test, so changes to the
  // settings do not carry over.
  HTTPDispatch() {
    handlers.Register(std::make_unique<THandlerClassOf<TLooker>>());
    handlers.Register(std::make_unique<THandlerClassOf<TTextHandler>>());
    handlers.Register(std::make_unique<THandlerClassOf<TFailing>>());
    handlers.Register(std::make_unique<THandlerClassOf<TLazy>>());
    settings.Port = 880;
    settings.AllowCORS = "*";
  }
  THandlerRegistry handlers;
  TDispatchSettings settings;
};

TEST_F(HTTPDispatch, FirstAcceptingClassThatStopsLookingAnswers) {
  // TLooker accepts but keeps looking, then TTextHandler accepts ".txt" and ends the search. The
  // extension is found although a query follows it.
  THTTPReply r = BuildReply(Request("GET", "/dir/a%20b.txt?q=%41"), handlers, settings);
  EXPECT_EQ(r.Status, 200);
  EXPECT_EQ(r.ContentType, "text/plain");
  // The parameters arrive as they were sent: "%41" is not turned into "A".
  EXPECT_EQ(r.Body, "params=q=%41 port=880 cors=*");
  EXPECT_EQ(r.ExtraHeaders, "X-One: 1\r\n");
  EXPECT_EQ(r.CacheDuration, 60);
  // Only the keep-looking class accepts: it is taken.
  EXPECT_EQ(BuildReply(Request("GET", "/other"), handlers, settings).Body, "looker");
}

TEST_F(HTTPDispatch, OptionsIsAnsweredWithoutAHandler) {
  gExecuted = 0;
  THTTPReply r = BuildReply(Request("OPTIONS", "/x.txt"), handlers, settings);
  EXPECT_EQ(r.Status, 200);
  EXPECT_EQ(r.Body, "");
  EXPECT_EQ(r.ExtraHeaders, "Allow: HEAD, OPTIONS, GET, POST\r\n");
  // The path ends in ".txt", so a dispatched request would have raised the count.
  EXPECT_EQ(gExecuted, 0);
}

TEST_F(HTTPDispatch, FaultyAndUnhandledRequests) {
  // A body shorter than announced.
  THTTPRequest shortBody = Request("POST", "/x.txt");
  // Announces 10 bytes where 3 are given; the reply names both numbers and repeats the body
  // received.
  shortBody.ContentLength = 10;
  shortBody.Body = "abc";
  THTTPReply r = BuildReply(shortBody, handlers, settings);
  EXPECT_EQ(r.Status, 400);
  EXPECT_EQ(r.ContentType, "text/plain");
  EXPECT_EQ(r.Body, "Incorrect content data length expected 10 received 3\r\nabc");
  // A handler's error: its class name and message.
  r = BuildReply(Request("GET", "/fail"), handlers, settings);
  EXPECT_EQ(r.Status, 400);
  EXPECT_EQ(r.Body, "EConvertError : bad value");
  // The base Execute.
  r = BuildReply(Request("GET", "/lazy"), handlers, settings);
  // A handler without its own Execute is not an error to the dispatcher: the status stays 200 and
  // only the text tells.
  EXPECT_EQ(r.Status, 200);
  EXPECT_EQ(r.ContentType, "text/html");
  EXPECT_EQ(r.Body, "Error : TLazy.Execute not implemented<p>");
  // No class at all: 404 with the decoded URL.
  THandlerRegistry none;
  // "%20" comes back as a space, and the query stays part of the URL shown.
  r = BuildReply(Request("GET", "/a%20b?x"), none, settings);
  EXPECT_EQ(r.Status, 404);
  EXPECT_EQ(r.ContentType, "text/plain");
  EXPECT_EQ(r.Body, "Not found : /a b?x");
}

TEST_F(HTTPDispatch, RunsHandlersThroughTheGivenRunner) {
  int calls = 0;
  // The runner gets the handler's work as a function and must call it, or the handler would not
  // run. A count of 1 shows that the dispatcher does not also run it directly.
  settings.RunHandler = [&](const std::function<void()>& call) {
    ++calls;
    call();
  };
  EXPECT_EQ(BuildReply(Request("GET", "/a.txt"), handlers, settings).Status, 200);
  EXPECT_EQ(calls, 1);
}

TEST(HTTPReplyHeader, LinesInOrder) {
  THTTPReply reply;
  reply.ContentType = "text/html";
  reply.Body = "12345";
  reply.ExtraHeaders = "X-A: 1\r\n";
  THTTPRequest request = Request("GET", "/");
  // The reply says HTTP/1.0 even to an HTTP/1.1 request. The whole text is compared, so the order
  // of the lines and the empty line at the end count too.
  EXPECT_EQ(FormatReplyHeader(reply, request, "", false, 0),
            "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\nExpires: 0\r\n"
            "Pragma: no-cache\r\nCache-Control: no-cache\r\nConnection: close\r\nX-A: 1\r\n\r\n");
  // A 404 ends in " OK" too and has no caching lines.
  reply.Status = 404;
  // The same reply is used again, so what the earlier case set is cleared.
  reply.Body.clear();
  reply.ExtraHeaders.clear();
  EXPECT_EQ(FormatReplyHeader(reply, request, "Srv", false, 0),
            "HTTP/1.0 404 OK\r\nServer : Srv\r\nContent-Type: text/html\r\nContent-Length: 0\r\n"
            "Connection: close\r\n\r\n");
  // 304: no content lines.
  reply.Status = 304;
  // The content type is still set from before, so the status alone leaves the content lines out.
  EXPECT_EQ(FormatReplyHeader(reply, request, "", false, 0), "HTTP/1.0 304 OK\r\nConnection: close\r\n\r\n");
}

TEST(HTTPReplyHeader, CachingLinesByDuration) {
  THTTPRequest request = Request("GET", "/");
  THTTPReply reply;
  reply.CacheDuration = 1800;
  const int64_t now = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT
  // 1800 seconds are half an hour, so 22:13:20 becomes 22:43:20 in Expires, and max-age repeats
  // the duration in seconds.
  std::string h = FormatReplyHeader(reply, request, "", false, now);
  EXPECT_NE(h.find("\r\nExpires: Tue, 14 Nov 2023 22:43:20 GMT\r\nCache-Control: max-age=1800\r\n"),
            std::string::npos);
  EXPECT_EQ(h.find("Pragma"), std::string::npos);
  // A negative duration leaves Expires: 0 as the only caching line, with Connection right behind
  // it.
  reply.CacheDuration = -1;
  h = FormatReplyHeader(reply, request, "", false, now);
  EXPECT_NE(h.find("\r\nExpires: 0\r\nConnection"), std::string::npos);
  reply.CacheDuration = 0;
  reply.Status = 500;
  // Zero is a real time here, the start of 1970, and must give a line; it does not mean that no
  // time is known.
  reply.LastModifiedUnix = 0;
  h = FormatReplyHeader(reply, request, "", false, now);
  EXPECT_NE(h.find("Cache-Control: no-cache\r\nLast-Modified: Thu, 01 Jan 1970 00:00:00 GMT\r\n"),
            std::string::npos);
}

TEST(HTTPReplyHeader, CrossOriginAndConnectionLines) {
  // The cross-origin line needs both a CORS value in the reply and an origin in the request; each
  // is left out once. A request that came through a proxy gets Proxy-Connection for the keep-alive
  // line.
  THTTPReply reply;
  reply.CORS = "*";
  THTTPRequest plain = Request("GET", "/");
  THTTPRequest withOrigin = plain;
  withOrigin.HasOrigin = true;
  THTTPRequest viaProxy = withOrigin;
  viaProxy.HasVia = true;
  EXPECT_EQ(FormatReplyHeader(reply, plain, "", false, 0).find("Access-Control"), std::string::npos);
  EXPECT_NE(FormatReplyHeader(reply, withOrigin, "", false, 0).find("\r\nAccess-Control-Allow-Origin: *\r\n"),
            std::string::npos);
  EXPECT_NE(FormatReplyHeader(reply, withOrigin, "", true, 0).find("\r\nConnection: keep-alive\r\n"),
            std::string::npos);
  // The leading line break matters: it shows that the line starts with "Proxy-Connection".
  EXPECT_NE(FormatReplyHeader(reply, viaProxy, "", true, 0).find("\r\nProxy-Connection: keep-alive\r\n"),
            std::string::npos);
  // An origin without a cross-origin value gives no line.
  reply.CORS.clear();
  EXPECT_EQ(FormatReplyHeader(reply, withOrigin, "", false, 0).find("Access-Control"), std::string::npos);
}

TEST(HTTPReplyHeader, DatesInEnglishGMTForm) {
  // Chosen for the edges of the calendar: the epoch, the leap day of 2000, the last second of a
  // year and a time before 1970, where the count is negative.
  const std::pair<int64_t, const char*> kDates[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {1798761599, "Thu, 31 Dec 2026 23:59:59 GMT"},
      {-86400, "Wed, 31 Dec 1969 00:00:00 GMT"},
  };
  for (const auto& [t, text] : kDates) EXPECT_EQ(HTTPDate(t), text);
}

// Unpacks in a single call, so the result must fit the 65536 bytes of the buffer; the largest body
// tested has 5000. Data that is damaged, cut off or too long gives "<corrupt>".
std::string Gunzip(const std::string& data) {
  z_stream z{};
  // 15 is the largest window, and adding 16 makes zlib expect a gzip wrapper, so a bare zlib
  // stream would fail.
  inflateInit2(&z, 15 + 16);
  std::string out(1 << 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  // Cut to what was really unpacked, as the buffer was made full size.
  out.resize(z.total_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : "<corrupt>";
}

TEST(HTTPCompression, OnlyUnderAllFourConditions) {
  struct TCase {
    bool allowed;
    const char* acceptEncoding;
    const char* type;
    size_t size;
    bool compressed;
  };
  // The first row meets every condition, with one byte over the limit. Each later row breaks a
  // single one: the size, the permission, the client's encodings or a type that is already
  // compressed.
  const TCase kCases[] = {
      {true, "gzip, deflate", "text/html", 201, true},
      {true, "gzip", "text/html", 200, false},  // 200 bytes or less stay as they are
      {false, "gzip", "text/html", 5000, false},
      {true, "deflate", "text/html", 5000, false},
      {true, "gzip", "image/png", 5000, false},
      {true, "gzip", "image/gif", 5000, false},
      {true, "gzip", "image/jpeg", 5000, false},
      {true, "gzip", "application/x-compressed", 5000, false},
  };
  for (const TCase& c : kCases) {
    THTTPReply reply;
    reply.AllowCompression = c.allowed;
    reply.ContentType = c.type;
    reply.Body = std::string(c.size, 'a');
    THTTPRequest request = Request("GET", "/");
    request.AcceptEncoding = c.acceptEncoding;
    CompressReply(reply, request);
    EXPECT_EQ(reply.ContentEncoding == "gzip", c.compressed) << c.type << " " << c.size;
    // Either way the client must end up with the original text, so a reply left alone is checked
    // for an unchanged body as well.
    EXPECT_EQ(c.compressed ? Gunzip(reply.Body) : reply.Body, std::string(c.size, 'a'));
    if (c.compressed) {
      EXPECT_NE(FormatReplyHeader(reply, request, "", false, 0).find("\r\nContent-Encoding: gzip\r\n"),
                std::string::npos);
    }
  }
}

TEST(HTTPContentData, CharsetOnlyForNonAscii) {
  TContentData c;
  // SetText takes only the subtype and puts "text/" before it.
  c.SetText("css", "a{}");
  EXPECT_EQ(c.ContentType, "text/css");
  c.SetText("plain", "\xC3\xA9");
  EXPECT_EQ(c.ContentType, "text/plain; charset=utf-8");
  c.SetHTML("<p/>");
  EXPECT_EQ(c.ContentType, "text/html");
  c.SetHTML("\xC3\xA9");
  EXPECT_EQ(c.ContentType, "text/html; charset=utf-8");
  // XML names its charset even when the text is plain ASCII, unlike text and HTML.
  c.SetXML("<a/>");
  EXPECT_EQ(c.ContentType, "application/xml; charset=utf-8");
}

}  // namespace
