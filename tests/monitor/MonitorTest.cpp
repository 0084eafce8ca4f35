/*
 * Tests the monitor from its parts up to the running server. The first tests call the document and
 * image functions directly, using a fake run where a view is needed. Those on the MonitorServer
 * fixture send real requests through Fetch and check status, headers and body. The last one drives
 * a data module of its own to check the delay between SetMonitor and the start of the server.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HTTPTestClient.h"
#include "MonitorTestSupport.h"
#include "foundation/DateTime.h"
#include "monitor/MonitorDocuments.h"
#include "monitor/MonitorImages.h"

namespace {

using ::testing::HasSubstr;

TEST(MonitorDocuments, EscapesMarkupAndBrokenText) {
  EXPECT_EQ(EscapeMarkup("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&#39;");
  // A control character is replaced by a question mark, while a byte that is not valid UTF-8
  // becomes the three-byte replacement character.
  EXPECT_EQ(EscapeMarkup("x\x01y"), "x?y");
  EXPECT_EQ(EscapeMarkup("\xFF"), "\xEF\xBF\xBD");
}

// The batch holds sample values: a 32-bit address above 2 GB sign-extended, a 64-bit one as
// it is. Each row shows and resolves the program's address, at the program's width.
TEST(MonitorDocuments, AddressesAtTheWidthOfTheProgram) {
  // Shown is looked for in the XML and Padding in the HTML page: 8 digits for a 32-bit program, 16
  // for a 64-bit one. The 32-bit cases lie on both sides of 2 GB, since 0x80401000 sign-extended
  // is 0xFFFFFFFF80401000 and must still show as 80401000.
  struct TCase {
    TAddressWidth Width;
    TCodeAddress Address;
    const char* Shown;
    const char* Padding;
  } cases[] = {
      {TAddressWidth::Bits32, 0x00401000, "<location>00401000</location>", "<td>00000000</td>"},
      {TAddressWidth::Bits32, 0x80401000, "<location>80401000</location>", "<td>00000000</td>"},
      {TAddressWidth::Bits64, 0x140001000, "<location>0000000140001000</location>", "<td>0000000000000000</td>"},
      {TAddressWidth::Bits64, 0x7FFB12345678, "<location>00007FFB12345678</location>", "<td>0000000000000000</td>"},
  };
  for (const TCase& c : cases) {
    TFakeRun run;
    run.Width = c.Width;
    run.Top = {{ToSampleValue(c.Address, c.Width), 4}};
    TMonitorView view = GatherMonitorView(&run, 0);
    EXPECT_EQ(view.Rows[0].Address, c.Address);
    // The lookup must receive the program's address too, not the sign-extended sample value.
    EXPECT_EQ(run.LastResolved, c.Address);
    EXPECT_THAT(MonitorXML(view), HasSubstr(c.Shown));
    EXPECT_THAT(MonitorPage(view, 5), HasSubstr(c.Padding));
  }
}

TEST(MonitorImages, DecodeToTheirFormatsAndSizes) {
  std::string gif = GradientGif();
  ASSERT_GE(gif.size(), 13u);
  EXPECT_EQ(gif.substr(0, 6), "GIF89a");
  // GIF stores width and height with the low byte first. The casts matter where char is signed: a
  // byte of 0x80 or more would turn negative and spoil the combined value.
  EXPECT_EQ(static_cast<uint8_t>(gif[6]) | static_cast<uint8_t>(gif[7]) << 8, 1);
  EXPECT_EQ(static_cast<uint8_t>(gif[8]) | static_cast<uint8_t>(gif[9]) << 8, 26);
  EXPECT_EQ(gif.back(), ';');
  std::string png = PlayPausePng();
  // The 8-byte signature and the whole IHDR chunk (4 length, 4 type, 13 data, 4 checksum) make 33
  // bytes, enough for every offset read below.
  ASSERT_GE(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  // The length 8 is given because the text holds zero bytes, and the string would otherwise end at
  // the first.
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x1C\0\0\0\x1C", 8));  // 28 x 28
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 3);  // palette
  EXPECT_EQ(Base64Decode("TWFu"), "Man");
  EXPECT_EQ(Base64Decode("TWE="), "Ma");
}

// The data module sets its own values over those of a plain THTTPServer, which starts with port
// 80, MaxConn 0 and an empty thread pool.
TEST(MonitorSettings, DataModuleDefaults) {
  TDMRealTimeServer monitor;
  EXPECT_FALSE(monitor.HTTPServer.Active());
  EXPECT_EQ(monitor.HTTPServer.Port(), 880);
  EXPECT_TRUE(monitor.HTTPServer.MultiThreaded());
  EXPECT_EQ(monitor.HTTPServer.MaxConn, 16);
  EXPECT_EQ(monitor.HTTPServer.ThreadPoolSize(), 2);
  EXPECT_EQ(monitor.TIActivate.Interval(), 250);
  EXPECT_FALSE(monitor.TIActivate.Enabled());
  EXPECT_EQ(monitor.RefreshPeriod(), 2);
}

TEST_F(MonitorServer, RoutesAndTheirHeaders) {
  // Offers gzip, so that the missing Content-Encoding below is the server's choice and not the
  // client's.
  TTestReply page = Fetch(port, "GET", "/", "Accept-Encoding: gzip\r\n");
  EXPECT_EQ(page.StatusLine, "HTTP/1.0 200 OK");
  EXPECT_EQ(page.Header("Content-Type"), "text/html");
  EXPECT_FALSE(page.HasHeader("Content-Encoding"));  // the monitor never compresses
  EXPECT_EQ(page.Header("Cache-Control"), "no-cache");
  EXPECT_THAT(page.Body, HasSubstr("5000"));

  TTestReply xml = Fetch(port, "GET", "/sampling.xml");
  EXPECT_EQ(xml.Header("Content-Type"), "application/xml; charset=utf-8");
  EXPECT_THAT(xml.Body, HasSubstr("<target>nothing</target>"));

  struct TStatic {
    const char* url;
    const char* type;
  };
  for (TStatic s : {TStatic{"/style.css", "text/css"}, TStatic{"/grad.gif", "image/gif"},
                    TStatic{"/playpause.png", "image/png"}}) {
    TTestReply r = Fetch(port, "GET", s.url);
    EXPECT_EQ(r.Header("Content-Type"), s.type) << s.url;
    // The fixed resources may be cached for 1800 seconds, half an hour, unlike the page itself.
    EXPECT_EQ(r.Header("Cache-Control"), "max-age=1800") << s.url;
    EXPECT_THAT(r.Header("Expires"), HasSubstr(" GMT")) << s.url;
    EXPECT_FALSE(r.HasHeader("Pragma")) << s.url;
  }
  EXPECT_EQ(Fetch(port, "GET", "/style.css").Body, kMonitorStyleSheet);
  EXPECT_EQ(Fetch(port, "POST", "/grad.gif").Body, GradientGif());
}

TEST_F(MonitorServer, UnknownPathsGet404WithEmptyBody) {
  // Paths are matched whole and by case: a query after "/sampling.xml" or capitals in "/STYLE.CSS"
  // are enough to miss.
  for (const char* url : {"/sampling.xml?x=1", "/index.html", "/STYLE.CSS"}) {
    TTestReply r = Fetch(port, "GET", url, "Origin: http://elsewhere\r\n");
    // The reason phrase stays "OK" even for 404, so only the number tells the outcome.
    EXPECT_EQ(r.StatusLine, "HTTP/1.0 404 OK") << url;
    EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8") << url;
    EXPECT_EQ(r.Header("Content-Length"), "0") << url;
    EXPECT_EQ(r.Body, "") << url;
    EXPECT_FALSE(r.HasHeader("Expires")) << url;
    EXPECT_FALSE(r.HasHeader("Access-Control-Allow-Origin")) << url;  // AllowCORS is empty
    EXPECT_EQ(r.Header("Connection"), "close") << url;
  }
}

TEST_F(MonitorServer, SwitchingOffStopsAtOnce) {
  // Switching off takes effect within the call, whereas switching on waits for the timer.
  monitor.SetMonitor(false, port, 5);
  EXPECT_FALSE(monitor.HTTPServer.Active());
  EXPECT_FALSE(THTTPTestClient(port).Connected());
}

TEST(MonitorActivation, ABurstOfChangesStartsOnceOnTheLastPort) {
  TDMRealTimeServer monitor;
  monitor.HTTPServer.SetBindIP("127.0.0.1");
  // Each port is released before the next is requested, so the same number can come back twice;
  // the check on the first port is therefore skipped when it equals the last.
  int first = FreeLoopbackPort(), second = FreeLoopbackPort(), last = FreeLoopbackPort();
  monitor.SetMonitor(true, first, 2);
  monitor.SetMonitor(true, second, 2);
  monitor.SetMonitor(true, last, 3);
  EXPECT_FALSE(monitor.HTTPServer.Active());  // 250 ms have not passed
  // The server comes up on the port of the last call, and the refresh period of 3 is from that
  // call too.
  EXPECT_EQ(WaitForMonitor(monitor), last);
  EXPECT_EQ(monitor.RefreshPeriod(), 3);
  // The timer is off again after the start, so it does not start the server a second time.
  EXPECT_FALSE(monitor.TIActivate.Enabled());
  if (first != last) {
    EXPECT_FALSE(THTTPTestClient(first).Connected());
  }
}

}  // namespace
