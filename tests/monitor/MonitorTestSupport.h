// Shared by the monitor's tests: a run with a given newest batch, and a monitor serving on
// a loopback port.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "monitor/RealTimeServer.h"

// A run whose newest batch is given by the test; names come from a small table.
class TFakeRun : public IMonitoredRun {
 public:
  TSamplingStats Top;
  TDateTime BatchTime = 0;
  TAddressWidth Width = TAddressWidth::Bits32;
  std::atomic<TCodeAddress> LastResolved{0};
  void GetLatestBatchTop(int count, TSamplingStats& stats, TDateTime& batchTime) override {
    stats = Top;
    if (!stats.empty()) stats.resize(static_cast<size_t>(count));
    batchTime = BatchTime;
  }
  std::string ExeName() override { return "Demo.exe"; }
  TAddressWidth AddressWidth() override { return Width; }
  TAddrLocationInfo Resolve(TCodeAddress address) override {
    LastResolved = address;
    TAddrLocationInfo l;
    l.Module = "Demo.exe";
    l.Unit = "HotSpot";
    l.Proc = address == 0x401000 ? "HotSpot.Spin" : "Generics.TList<System.Integer>.Add";
    l.Source = "HotSpot.pas";
    l.Line = static_cast<int32_t>(address & 0xFF);
    return l;
  }
};

// Waits (bounded) until the monitor's server listens; its port or 0.
inline int WaitForMonitor(TDMRealTimeServer& monitor) {
  for (int i = 0; i < 200 && !monitor.HTTPServer.Active(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return monitor.HTTPServer.WaitUntilListening(2000);
}

class MonitorServer : public ::testing::Test {
 protected:
  void SetUp() override {
    monitor.HTTPServer.SetBindIP("127.0.0.1");
    monitor.SetMonitor(true, 0, 5);
    port = WaitForMonitor(monitor);
    ASSERT_NE(port, 0);
  }
  TDMRealTimeServer monitor;
  int port = 0;
};

