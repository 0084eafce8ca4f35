// Slow clients against a monitor, and one normal client beside them; run by
// bench/monitor/monitor_load.sh, never from the test suite.
//   monitor_load PORT CLIENTS SECONDS LIMIT_MS
// The slow clients send a request line, then one byte a second of a header that never ends;
// one the server closes is opened again at once, so that CLIENTS keep trickling throughout.
// Meanwhile the normal client fetches /sampling.xml five times a second. Prints the normal
// client's latencies; exits 1 when a fetch failed or took longer than LIMIT_MS.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "monitor/Sockets.h"

namespace {

using TClock = std::chrono::steady_clock;
constexpr const char* kHost = "127.0.0.1";

double MsSince(TClock::time_point start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

// One normal request on a fresh connection; the time to the whole reply, or -1 on failure.
double Fetch(int port, int limitMs) {
  const TClock::time_point start = TClock::now();
  int error = 0;
  TSocketHandle s = ConnectTo(kHost, port, error);
  if (s == kInvalidSocket) return -1;
  const std::string request = "GET /sampling.xml HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  WriteSocket(s, request.data(), request.size());
  SetNonBlocking(s, true);
  std::string reply;
  char buffer[16384];
  // Bounded well past the limit, so that a late reply is measured rather than lost.
  while (MsSince(start) < 10.0 * limitMs) {
    TSockResult r = ReadSocket(s, buffer, sizeof buffer);
    if (r.Ok()) {
      reply.append(buffer, r.Bytes);
    } else if (r.Error == kSockWouldBlock) {
      WaitReadable(s, 50);
    } else {
      break;
    }
  }
  CloseSocket(s);
  const bool whole = reply.rfind("HTTP/1.0 200", 0) == 0 && reply.find("</sampling>") != std::string::npos;
  return whole ? MsSince(start) : -1;
}

struct TSlowClient {
  TSocketHandle Socket = kInvalidSocket;
};

bool Open(TSlowClient& client, int port) {
  int error = 0;
  client.Socket = ConnectTo(kHost, port, error);
  if (client.Socket == kInvalidSocket) return false;
  SetNonBlocking(client.Socket, true);
  const char start[] = "GET / HTTP/1.1\r\n";
  WriteSocket(client.Socket, start, sizeof start - 1);
  return true;
}

// Sends one more byte; false when the server has closed the connection.
bool Trickle(TSlowClient& client) {
  char byte;
  TSockResult r = ReadSocket(client.Socket, &byte, 1);
  if (!r.Ok() && r.Error != kSockWouldBlock) return false;
  return WriteSocket(client.Socket, "X", 1).Ok();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: monitor_load PORT CLIENTS SECONDS LIMIT_MS\n");
    return 2;
  }
  const int port = std::atoi(argv[1]), clients = std::atoi(argv[2]), seconds = std::atoi(argv[3]);
  const int limitMs = std::atoi(argv[4]);
  if (SocketsStartup() != 0) return 2;

  std::vector<TSlowClient> slow(static_cast<size_t>(clients));
  int opened = 0, reopened = 0, refused = 0;
  for (TSlowClient& client : slow) (Open(client, port) ? opened : refused)++;

  std::vector<double> latencies;
  int failed = 0;
  const TClock::time_point end = TClock::now() + std::chrono::seconds(seconds);
  TClock::time_point nextTrickle = TClock::now();
  while (TClock::now() < end) {
    if (TClock::now() >= nextTrickle) {
      for (TSlowClient& client : slow) {
        if (client.Socket != kInvalidSocket && Trickle(client)) continue;
        if (client.Socket != kInvalidSocket) CloseSocket(client.Socket);
        (Open(client, port) ? reopened : refused)++;
      }
      nextTrickle += std::chrono::seconds(1);
    }
    const double ms = Fetch(port, limitMs);
    if (ms < 0)
      ++failed;
    else
      latencies.push_back(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  int open = 0;
  for (TSlowClient& client : slow)
    if (client.Socket != kInvalidSocket) {
      ++open;
      CloseSocket(client.Socket);
    }

  std::sort(latencies.begin(), latencies.end());
  const double median = latencies.empty() ? 0 : latencies[latencies.size() / 2];
  const double worst = latencies.empty() ? 0 : latencies.back();
  std::printf("slow clients: %d opened, %d opened again after the server closed them, %d refused, %d open at the end; "
              "normal requests: %zu answered (median %.1f ms, worst %.1f ms), %d failed\n",
              opened, reopened, refused, open, latencies.size(), median, worst, failed);
  return failed == 0 && !latencies.empty() && worst <= limitMs ? 0 : 1;
}
