#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/DiagLog.h"
#include "HTTPTestClient.h"
#include "monitor/HTTPServer.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::atomic<int> gHandled{0};

// Echoes method, URL and body; "/big" answers with 1 MB, "/huge" with more than loopback
// buffers hold.
struct TEchoHandler : TQueryHandler {
  static bool AcceptsExtension(std::string_view) { return true; }
  void Execute(int& status, TContentData& content) override {
    ++gHandled;
    if (Request->URL == "/big" || Request->URL == "/huge") {
      content.Data.assign(Request->URL == "/big" ? 1 << 20 : 64 << 20, 'z');
      content.ContentType = "application/octet-stream";
      return;
    }
    content.SetText("plain", Request->Method + " " + Request->URL + " [" + Request->Body + "]");
  }
};

// Collects the diagnostic log while a test runs.
class TLogCapture {
 public:
  TLogCapture() {
    previous_ = SetDiagLogSink([this](std::string_view line) {
      std::lock_guard<std::mutex> lock(lock_);
      lines_.emplace_back(line);
    });
  }
  ~TLogCapture() { SetDiagLogSink(previous_); }
  // Waits (bounded) until a line holding the text was logged.
  bool WaitFor(const std::string& text, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
      if (Text().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::string Text() {
    std::lock_guard<std::mutex> lock(lock_);
    std::string all;
    for (const std::string& l : lines_) all += l + "\n";
    return all;
  }

 private:
  TDiagLogSink previous_;
  std::mutex lock_;
  std::vector<std::string> lines_;
};

class HTTPServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.SetBindIP("127.0.0.1");
    server.SetPort(0);
    server.SetMultiThreaded(true);
    server.ReceiveTimeOut = 300;
    server.RegisterHandlerClass<TEchoHandler>();
  }
  int Start() {
    server.SetActive(true);
    int port = server.WaitUntilListening(2000);
    EXPECT_NE(port, 0);
    return port;
  }
  TLogCapture log;  // outlives the server, which logs until it stops
  THTTPServer server;
};

TEST(HTTPServerDefaults, PropertiesStartAtTheirDefaults) {
  THTTPServer s;
  EXPECT_FALSE(s.Active());
  EXPECT_EQ(s.Port(), 80);
  EXPECT_EQ(s.BindIP(), "0.0.0.0");
  EXPECT_EQ(s.ServerName, "");
  EXPECT_EQ(s.MaxConn, 0);
  EXPECT_EQ(s.BackLogSize, 50);
  EXPECT_EQ(s.MaxWaitingHeads, 1024);
  EXPECT_EQ(s.HeadTimeLimit, 10000);
  EXPECT_EQ(s.ThreadPoolSize(), 0);
  EXPECT_EQ(s.ReceiveTimeOut, 2000);
  EXPECT_EQ(s.SendTimeOut, 10000);
  EXPECT_FALSE(s.AllowKeepAlive);
  EXPECT_EQ(s.AllowCORS, "");
  EXPECT_EQ(s.ServerPriority, TThreadPriority::Normal);
  EXPECT_EQ(s.ConnThreadPriority, TThreadPriority::Normal);
}

TEST_F(HTTPServerTest, ServesARequestAndClosesWithoutKeepAlive) {
  int port = Start();
  THTTPTestClient client(port);
  ASSERT_TRUE(client.Connected());
  client.Send("POST /x?y=1 HTTP/1.1\r\nContent-Length: 4\r\nConnection: keep-alive\r\n\r\nbody");
  auto reply = client.ReadReply(5000);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->StatusLine, "HTTP/1.0 200 OK");
  EXPECT_EQ(reply->Body, "POST /x?y=1 [body]");
  EXPECT_EQ(reply->Header("Connection"), "close");
  EXPECT_TRUE(client.WaitClosed(5000));
  EXPECT_EQ(server.Stats().Requests, 1);
}

TEST_F(HTTPServerTest, KeepAliveCarriesSeveralRequests) {
  server.AllowKeepAlive = true;
  int port = Start();
  THTTPTestClient client(port);
  // Two requests sent at once: the second waits in the buffer for its turn.
  client.Send("GET /one HTTP/1.1\r\nConnection: keep-alive\r\n\r\nGET /two HTTP/1.1\r\nConnection: keep-alive\r\n\r\n");
  for (const char* url : {"/one", "/two"}) {
    auto reply = client.ReadReply(5000);
    ASSERT_TRUE(reply) << url;
    EXPECT_EQ(reply->Body, std::string("GET ") + url + " []");
    EXPECT_EQ(reply->Header("Connection"), "keep-alive");
  }
  // Without the keep-alive header the reply closes the connection.
  client.Send("GET /three HTTP/1.1\r\n\r\n");
  auto last = client.ReadReply(5000);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Header("Connection"), "close");
  EXPECT_TRUE(client.WaitClosed(5000));
}

TEST_F(HTTPServerTest, HeadGivesTheGetHeaderWithoutBody) {
  int port = Start();
  TTestReply get = Fetch(port, "GET", "/same");
  THTTPTestClient client(port);
  client.Send("HEAD /same HTTP/1.1\r\n\r\n");
  auto head = client.ReadReply(5000, true);
  ASSERT_TRUE(head);
  std::string rest;
  EXPECT_TRUE(client.WaitClosed(5000, &rest));
  EXPECT_EQ(rest, "");
  EXPECT_EQ(head->Header("Content-Length"), std::to_string(std::string("HEAD /same []").size()));
  EXPECT_EQ(head->Headers.size(), get.Headers.size());
}

TEST_F(HTTPServerTest, OptionsNeverReachesAHandler) {
  int port = Start();
  gHandled = 0;
  TTestReply reply = Fetch(port, "OPTIONS", "/anything");
  EXPECT_EQ(reply.StatusLine, "HTTP/1.0 200 OK");
  EXPECT_EQ(reply.Header("Allow"), "HEAD, OPTIONS, GET, POST");
  EXPECT_EQ(gHandled, 0);
}

TEST_F(HTTPServerTest, SilentClientIsClosedWithNothingSent) {
  int port = Start();
  THTTPTestClient client(port);
  std::string received = "x";
  // ReceiveTimeOut is 300 ms here; the bound only keeps a broken server from hanging the test.
  EXPECT_TRUE(client.WaitClosed(5000, &received));
  EXPECT_EQ(received, "");
}

TEST_F(HTTPServerTest, GarbledFirstBytesCloseAtOnce) {
  server.ReceiveTimeOut = 60000;  // so that only the garble can close the connection in time
  int port = Start();
  THTTPTestClient client(port);
  client.Send(std::string(51, 'x'));
  std::string received = "x";
  EXPECT_TRUE(client.WaitClosed(5000, &received));
  EXPECT_EQ(received, "");
}

TEST_F(HTTPServerTest, InvalidAndOversizedHeadersGetNoReply) {
  int port = Start();
  {
    THTTPTestClient client(port);
    // A client's own lines would pass for the run's messages in an unattended run's log.
    client.Send("GET / HTTP/1.1\r\nNoColonHere\r\nERRMSG: injected\x1b[2J\r\n\r\n");
    std::string received = "x";
    EXPECT_TRUE(client.WaitClosed(5000, &received));
    EXPECT_EQ(received, "");
  }
  {
    THTTPTestClient client(port);
    client.Send("GET / HTTP/1.1\r\nX: " + std::string(kMaxHeaderLength + 10, 'a'));
    EXPECT_TRUE(client.WaitClosed(5000));
  }
  {
    THTTPTestClient client(port);
    client.Send("POST / HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n");
    std::string received = "x";
    EXPECT_TRUE(client.WaitClosed(5000, &received));
    EXPECT_EQ(received, "");
  }
  server.SetActive(false);
  EXPECT_THAT(log.Text(), HasSubstr("ReceiveHTTPHeader invalid http header :GET / HTTP/1.1\\x0D\\x0ANoColonHere\\x0D\\x0A"
                                    "ERRMSG: injected\\x1B[2J\\x0D\\x0A"));
  EXPECT_THAT(log.Text(), Not(HasSubstr("\nERRMSG:")));
  EXPECT_THAT(log.Text(), HasSubstr("ReceiveHTTPHeader header too long :"));
  EXPECT_THAT(log.Text(), HasSubstr("ReceiveHTTPBody content too long :999999999"));
}

TEST_F(HTTPServerTest, ShortBodyGets400AfterTheBudget) {
  int port = Start();
  THTTPTestClient client(port);
  client.Send("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
  auto reply = client.ReadReply(5000);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->StatusLine, "HTTP/1.0 400 OK");
  EXPECT_EQ(reply->Body, "Incorrect content data length expected 10 received 3\r\nabc");
}

TEST_F(HTTPServerTest, LargeReplyArrivesWhole) {
  int port = Start();
  TTestReply reply = Fetch(port, "GET", "/big");
  EXPECT_EQ(reply.Body.size(), 1u << 20);
  EXPECT_EQ(reply.Body.find_first_not_of('z'), std::string::npos);
}

TEST_F(HTTPServerTest, AReaderThatStallsRunsOutTheSendBudget) {
  server.SendTimeOut = 100;  // above 262143 bytes the budget is four times this
  int port = Start();
  THTTPTestClient client(port);
  client.Send("GET /huge HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(log.WaitFor("WriteToSocket timeout occured after :400", 20000));
  EXPECT_TRUE(client.WaitClosed(20000));
}

TEST_F(HTTPServerTest, ConcurrentClientsAndPoolReuse) {
  server.SetThreadPoolSize(2);
  int port = Start();
  // Slow clients hold connections while normal ones are served beside them.
  std::vector<std::unique_ptr<THTTPTestClient>> slow;
  for (int i = 0; i < 20; ++i) {
    slow.push_back(std::make_unique<THTTPTestClient>(port));
    slow.back()->Send("GET /slow HTTP/1.1\r\nX-Slow: ");
  }
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Fetch(port, "GET", "/fast").Body, "GET /fast []");
  slow.clear();
  server.SetActive(false);
  // Stopping ends every serving thread; the idle ones stay, at most the pool's size.
  EXPECT_LE(server.ConnectionThreadCount(), 2);
  EXPECT_TRUE(server.RequestsInProgress().empty());
}

TEST_F(HTTPServerTest, RestartsOnANewPortAndReportsBindFailures) {
  int first = Start();
  int other = FreeLoopbackPort();
  server.SetPort(other);
  EXPECT_TRUE(server.Active());
  EXPECT_EQ(server.WaitUntilListening(2000), other);
  EXPECT_EQ(Fetch(other, "GET", "/p").Body, "GET /p []");
  EXPECT_FALSE(THTTPTestClient(first).Connected());

  // A second server on the same port cannot bind: it reads active and serves nothing.
  THTTPServer clash;
  clash.SetBindIP("127.0.0.1");
  clash.SetPort(other);
  clash.SetActive(true);
  EXPECT_TRUE(clash.Active());
  EXPECT_EQ(clash.WaitUntilListening(2000), 0);
  EXPECT_THAT(log.Text(), HasSubstr("Unhandled exception in HTTPServerThread: Exception\nFailed to bind a socket, Error #"));
  EXPECT_THAT(log.Text(), HasSubstr(" 127.0.0.1:" + std::to_string(other)));
}

TEST_F(HTTPServerTest, MaxConnQueuesTheRest) {
  server.MaxConn = 1;
  int port = Start();
  THTTPTestClient holder(port);
  holder.Send("GET /held HTTP/1.1\r\n");
  THTTPTestClient waiting(port);
  waiting.Send("GET /queued HTTP/1.1\r\n\r\n");
  // The holder's header completes: its connection ends and the queued one is served.
  holder.Send("\r\n");
  auto first = holder.ReadReply(5000);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Body, "GET /held []");
  auto second = waiting.ReadReply(5000);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Body, "GET /queued []");
}

TEST_F(HTTPServerTest, SlowClientsHoldNoThreads) {
  server.MaxConn = 2;
  server.ReceiveTimeOut = 60000;
  int port = Start();
  // Many clients trickle their heads; each would hold one of the two threads if heads were
  // read on the connection threads.
  std::vector<std::unique_ptr<THTTPTestClient>> slow;
  for (int i = 0; i < 60; ++i) {
    slow.push_back(std::make_unique<THTTPTestClient>(port));
    slow.back()->Send("GET /slow HTTP/1.1\r\nX-Slow: ");
  }
  for (int round = 0; round < 5; ++round) {
    for (auto& client : slow) client->Send("x");
    EXPECT_EQ(Fetch(port, "GET", "/fast").Body, "GET /fast []");
  }
  EXPECT_LE(server.ConnectionThreadCount(), 2);
  // Their heads complete at last: each is answered.
  for (auto& client : slow) client->Send("\r\n\r\n");
  for (auto& client : slow) {
    auto reply = client->ReadReply(10000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Body, "GET /slow []");
  }
}

TEST_F(HTTPServerTest, AHeadTrickledPastItsLimitIsClosed) {
  server.ReceiveTimeOut = 60000;
  server.HeadTimeLimit = 300;
  int port = Start();
  THTTPTestClient client(port);
  client.Send("GET / HTTP/1.1\r\n");
  bool closed = false;
  // A byte every 50 ms never lets the silence time-out strike; only the head's limit can.
  for (int i = 0; i < 200 && !closed; ++i) {
    client.Send("X");
    closed = client.WaitClosed(50);
  }
  EXPECT_TRUE(closed);
}

TEST_F(HTTPServerTest, AFullServerDropsTheHeadThatWaitedLongest) {
  server.ReceiveTimeOut = 60000;
  server.MaxWaitingHeads = 3;
  int port = Start();
  std::vector<std::unique_ptr<THTTPTestClient>> silent;
  for (int i = 0; i < 3; ++i) {
    silent.push_back(std::make_unique<THTTPTestClient>(port));
    silent.back()->Send("GET /silent HTTP/1.1\r\n");
  }
  EXPECT_EQ(Fetch(port, "GET", "/fast").Body, "GET /fast []");
  std::string received = "x";
  EXPECT_TRUE(silent[0]->WaitClosed(5000, &received));
  EXPECT_EQ(received, "");
  EXPECT_THAT(log.Text(), HasSubstr("Too many connexion -> close (requester:127.0.0.1"));
  // The others still wait for their heads.
  silent[2]->Send("\r\n");
  auto reply = silent[2]->ReadReply(5000);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Body, "GET /silent []");
}

}  // namespace
