/*
 * Serves HTTP connections on reusable threads, each handling one socket at a time. Give hands over
 * a socket and wakes Execute, which runs Serve, closes the socket and offers the thread back to
 * the server's pool. Serve receives a header and body, builds the reply and sends it, repeating
 * this while the connection is kept alive. Bytes received but not yet used wait in pending_
 * between these steps, and lock_ guards the hand-over.
 */
#include "monitor/HTTPConnection.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "foundation/DiagLog.h"
#include "foundation/Exceptions.h"
#include "foundation/StrUtils.h"
#include "foundation/ThreadName.h"
#include "monitor/HTTPReply.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr size_t kReceiveBufferLength = 16 * 1024;
constexpr int kKeepAliveWaitMs = 300000;
constexpr size_t kLoggedHeaderLength = 256;

// A time budget that progress restores.
class TBudget {
 public:
  explicit TBudget(int ms) { Restore(ms); }
  void Restore(int ms) { deadline_ = TClock::now() + std::chrono::milliseconds(ms); }
  // Rounds down to whole milliseconds, so it can be 0 shortly before Expired turns true; the
  // callers then wait 1 ms.
  int Remaining() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - TClock::now()).count();
    return static_cast<int>(std::max<int64_t>(left, 0));
  }
  bool Expired() const { return TClock::now() >= deadline_; }

 private:
  TClock::time_point deadline_;
};

// The ways in which a client's departure shows up; they end the connection without a log entry.
bool IsPeerGone(int error) {
  return error == kSockClosed || error == kSockConnAborted || error == kSockConnReset;
}

}  // namespace

THTTPConnectionThread::THTTPConnectionThread(THTTPServer& server) : server_(server) {
  thread_ = std::thread([this] { Execute(); });
}

// Terminate wakes a thread waiting for work, and the join keeps the members alive until Execute is
// done with them.
THTTPConnectionThread::~THTTPConnectionThread() {
  Terminate();
  if (thread_.joinable()) thread_.join();
}

void THTTPConnectionThread::Terminate() {
  std::lock_guard<std::mutex> lock(lock_);
  terminated_ = true;
  wake_.notify_all();
}

// The thread owns the socket from here on and closes it in Execute. The bytes in received were
// already read from it, and ReceiveHeader examines them before reading more.
void THTTPConnectionThread::Give(TSocketHandle socket, const std::string& remoteAddress,
                                 const TConnectionSettings& settings, std::string received) {
  std::lock_guard<std::mutex> lock(lock_);
  pending_ = std::move(received);
  socket_ = socket;
  remoteAddress_ = remoteAddress;
  settings_ = settings;
  hasConnection_ = true;
  wake_.notify_all();
}

void THTTPConnectionThread::Execute() {
  NameThisThreadForDebuggers("THTTPConnection:" + std::to_string(server_.Port()));
  try {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(lock_);
        wake_.wait(lock, [this] { return hasConnection_ || terminated_; });
        // A connection handed over before Terminate is still taken up, so that its socket gets
        // closed.
        if (!hasConnection_) break;
      }
      TServeEnd end = TServeEnd::StopThread;
      try {
        end = Serve();
      } catch (...) {
        // The connection is closed below whatever happened; the thread then ends.
        server_.SetRequestInfo(this, nullptr);
        CloseSocket(socket_);
        {
          std::lock_guard<std::mutex> lock(lock_);
          socket_ = kInvalidSocket;
          hasConnection_ = false;
        }
        server_.ReturnToPool(this, false);
        throw;
      }
      server_.SetRequestInfo(this, nullptr);
      CloseSocket(socket_);
      {
        // Reset before ReturnToPool: once back in the pool the thread can be given its next
        // connection, which a later reset would wipe out.
        std::lock_guard<std::mutex> lock(lock_);
        socket_ = kInvalidSocket;
        hasConnection_ = false;
        pending_.clear();
      }
      bool keep = end == TServeEnd::Closed && !terminated_;
      if (!server_.ReturnToPool(this, keep)) break;
    }
  } catch (const Exception& e) {
    DiagLog(std::string("Unhandled exception in HTTPConnectionThread: ") + e.ClassName() + "\n" +
            EscapedForLog(e.Message(), kLoggedHeaderLength));
  } catch (const std::exception& e) {
    DiagLog(std::string("Unhandled exception in HTTPConnectionThread: Exception\n") +
            EscapedForLog(e.what(), kLoggedHeaderLength));
  } catch (...) {
    DiagLog("Unhandled exception in HTTPConnectionThread: Exception\nunknown error");
  }
  finished_ = true;
}

// State goes from 0, waiting for the first header, to 1 with the header parsed, 2 after the body
// step and 3 with the reply ready to send. A null request leaves the request fields of info_ as
// they are.
void THTTPConnectionThread::UpdateInfo(int state, const THTTPRequest* request, int64_t replySize) {
  info_.RemoteAddress = remoteAddress_;
  info_.State = state;
  if (request) {
    info_.Method = request->Method;
    info_.URL = request->URL;
    info_.ContentLength = request->ContentLength;
    info_.Received = static_cast<int64_t>(request->Body.size());
  }
  info_.ReplySize = replySize;
  server_.SetRequestInfo(this, &info_);
}

THTTPConnectionThread::TServeEnd THTTPConnectionThread::Serve() {
  info_ = TRequestInProgress();
  UpdateInfo(0, nullptr);
  // Applies to the first header only; between kept-alive requests the client may stay silent for
  // kKeepAliveWaitMs, five minutes.
  int waitBudget = settings_.ReceiveTimeOut;
  for (;;) {
    THTTPRequest request;
    if (!ReceiveHeader(waitBudget, request)) return TServeEnd::Closed;
    UpdateInfo(1, &request);
    // The value must be "keep-alive" and nothing more, in any case of letters. After a POST the
    // connection closes regardless.
    bool keepAlive = settings_.AllowKeepAlive &&
                     (SameText(request.Connection, "keep-alive") || SameText(request.ProxyConnection, "keep-alive")) &&
                     request.Method != "POST";
    // Checked before ReceiveBody reads or stores anything for this length; the connection closes
    // without a reply.
    if (request.ContentLength > kMaxBodyLength) {
      DiagLog("ReceiveHTTPBody content too long :" + std::to_string(request.ContentLength));
      return TServeEnd::Closed;
    }
    ReceiveBody(request);
    UpdateInfo(2, &request);

    // Fetched anew for each request, while Port and AllowCORS stay those given with the
    // connection.
    TDispatchSettings dispatch = server_.DispatchSettings();
    dispatch.Port = settings_.Port;
    dispatch.AllowCORS = settings_.AllowCORS;
    THTTPReply reply = BuildReply(request, server_.handlers_, dispatch);
    CompressReply(reply, request);
    // Follows CompressReply, so that the header describes the body in the form it is sent.
    std::string data = FormatReplyHeader(reply, request, settings_.ServerName, keepAlive, UnixNow());
    if (ReplySendsBody(reply, request)) data += reply.Body;
    UpdateInfo(3, &request, static_cast<int64_t>(data.size()));
    Send(data);
    server_.CountRequest(reply.Status, static_cast<int64_t>(data.size()));
    if (!keepAlive || terminated_) return TServeEnd::Closed;
    SetNoDelay(socket_);
    waitBudget = kKeepAliveWaitMs;
  }
}

bool THTTPConnectionThread::ReceiveHeader(int waitBudgetMs, THTTPRequest& request) {
  char buffer[kReceiveBufferLength];
  TBudget budget(waitBudgetMs);
  // Two clocks run here. The budget restarts with each piece received; the limit starts at the
  // first successful read and is never extended, so a header trickling in byte by byte must still
  // be complete within HeadTimeLimit.
  std::optional<TBudget> limit;
  size_t end = FindHeaderEnd(pending_);
  while (end == 0) {
    if (terminated_ || budget.Expired() || (limit && limit->Expired())) return false;
    if (pending_.size() > kMaxHeaderLength) {
      DiagLog("ReceiveHTTPHeader header too long :" + std::to_string(pending_.size()));
      return false;
    }
    TSockResult r = ReadSocket(socket_, buffer, sizeof buffer);
    if (r.Ok()) {
      // Search only where the new bytes can complete the empty line.
      size_t from = pending_.size() >= 3 ? pending_.size() - 3 : 0;
      pending_.append(buffer, r.Bytes);
      budget.Restore(settings_.ReceiveTimeOut);
      if (!limit) limit.emplace(settings_.HeadTimeLimit);
      size_t at = FindHeaderEnd(std::string_view(pending_).substr(from));
      // The result counts from the start of the searched part. With 100 bytes held, from is 97,
      // and a result of 4 means the header ends at 101.
      if (at) end = from + at;
    } else if (r.Error == kSockWouldBlock) {
      // Waits at most 100 ms at a time so that terminated_ is noticed soon, and at least 1 ms so
      // that the loop does not spin.
      WaitReadable(socket_, std::min(100, std::max(budget.Remaining(), 1)));
    } else {
      if (!IsPeerGone(r.Error)) DiagLog("ReceiveHTTPHeader sock error :" + std::to_string(r.Error));
      return false;
    }
  }
  if (!ParseHTTPHeader(std::string_view(pending_).substr(0, end), request)) {
    DiagLog("ReceiveHTTPHeader invalid http header :" +
            EscapedForLog(std::string_view(pending_).substr(0, end), kLoggedHeaderLength));
    return false;
  }
  // What follows the header stays for ReceiveBody or the next request.
  pending_.erase(0, end);
  return true;
}

void THTTPConnectionThread::ReceiveBody(THTTPRequest& request) {
  const size_t wanted = static_cast<size_t>(request.ContentLength);
  char buffer[kReceiveBufferLength];
  TBudget budget(settings_.ReceiveTimeOut);
  while (pending_.size() < wanted && !terminated_ && !budget.Expired()) {
    // Asks for no more than the body still lacks: with 1000 bytes wanted and 400 pending, at most
    // 600.
    TSockResult r = ReadSocket(socket_, buffer, std::min(sizeof buffer, wanted - pending_.size()));
    if (r.Ok()) {
      pending_.append(buffer, r.Bytes);
      budget.Restore(settings_.ReceiveTimeOut);
    } else if (r.Error == kSockWouldBlock) {
      WaitReadable(socket_, std::min(25, std::max(budget.Remaining(), 1)));
    } else {
      break;
    }
  }
  // After a timeout, a stop or a socket error, Body holds just what has arrived. Bytes beyond the
  // body stay in pending_ as the start of the next request.
  size_t taken = std::min(wanted, pending_.size());
  request.Body = pending_.substr(0, taken);
  pending_.erase(0, taken);
}

void THTTPConnectionThread::Send(const std::string& data) {
  const size_t total = data.size();
  size_t piece;
  int budgetMs;
  // Larger replies get larger pieces and more patience. With a SendTimeOut of 20000, a reply of
  // 10000 bytes has 5000 ms, one of 100000 has 20000 ms and one of 300000 has 80000 ms, counted
  // anew whenever some bytes go out.
  if (total <= 32767) {
    piece = 32768;
    budgetMs = settings_.SendTimeOut / 4;
  } else if (total > 262143) {
    piece = 524288;
    budgetMs = settings_.SendTimeOut * 4;
  } else {
    piece = 131072;
    budgetMs = settings_.SendTimeOut;
  }
  TBudget budget(budgetMs);
  size_t sent = 0;
  while (sent < total) {
    TSockResult r = WriteSocket(socket_, data.data() + sent, std::min(piece, total - sent));
    if (r.Ok() && r.Bytes > 0) {
      sent += r.Bytes;
      budget.Restore(budgetMs);
      continue;
    }
    // A write that succeeds with zero bytes is treated like a full socket buffer: wait and try
    // again within the same budget.
    if (r.Error == kSockWouldBlock || r.Ok()) {
      if (terminated_) return;
      if (budget.Expired()) {
        DiagLog("WriteToSocket timeout occured after :" + std::to_string(budgetMs));
        return;
      }
      WaitWritable(socket_, std::min(50, std::max(budget.Remaining(), 1)));
      continue;
    }
    if (!IsPeerGone(r.Error)) DiagLog("WriteToSocket unhandled sock error :" + std::to_string(r.Error));
    return;
  }
}
