// TProfiler: one profiling run from start to finish, and afterwards its results. It starts the
// debuggee, runs the debug loop on the calling thread (a TProfilingRun's own), samples on the timer's thread, folds
// samples into batches while the run goes on and, once the debuggee has gone, hands the counted
// samples to its results: the finished profiler is the container a results file holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/ProfilerPlatform.h"
#include "engine/RunSettings.h"
#include "engine/SampleCapture.h"
#include "foundation/FairMutex.h"
#include "results/RunResults.h"

class TDebuggee;

// Guards the raw samples, the batches and their counts while a run is in progress, and the
// thread a sample uses. One for the whole process; fair, so that the timer's samples, which
// follow each other closely, never keep the debug loop or the monitor out.
TFairMutex& SamplingLock();

// The last status of a run that started: the program has ended or was stopped.
inline constexpr const char* kRunEndedStatus = "Run ended.";

// The settings are written before Start and only read afterwards.
class TProfiler : public TRunResults, public TRunSettings {
  TARVIX_STORED_CLASS(TProfiler)

 public:
  // The platform's services by default; tests give scripted ones.
  TProfiler();
  explicit TProfiler(std::unique_ptr<TProfilerPlatform> platform);
  ~TProfiler() override;

  // Empties the data, the counts and the batches.
  void Clear() override;

  TRunSettings& Settings() { return *this; }

  // At each tick: "Waiting...", "Sampling...", "Paused..." or "Completed.", with the share
  // of the collection window done (0.5 throughout a run without one). Once the program has
  // ended, with the final count of samples: kRunEndedStatus and 1.
  std::function<void(TProfiler&, const std::string& status, float progress)> OnProgress;
  std::function<void(TProfiler&)> OnSamplingStarted;
  std::function<void(TProfiler&)> OnSamplingStopped;
  // Called with true before the results are built and with false once they are (or their
  // building failed): the window shows that it is busy meanwhile.
  std::function<void(TProfiler&, bool building)> OnBuildingResults;

  // The whole run; returns once the results are built. A profiler runs once.
  void Start();
  // Ends the run: sampling, the CPU gate and the debuggee. On the run's thread only: letting
  // an attached program go handles its last debug events.
  void Stop();
  // From any thread: Stop at the debug loop's next round.
  void RequestStop() { stopRequested_ = true; }
  void StartSampling();
  // Stops the sampling timer for good.
  void StopSampling();
  void SetPaused(bool value) { paused_ = value; }
  bool Paused() const { return paused_; }
  bool IsSampling() const { return timerState_ > 0; }
  // Samples only this thread; 0 returns to the mode's normal choice.
  void SelectThread(uint32_t threadId);
  // The newest batch's top entries and its time, for the real-time monitor; empty and 0
  // before the first batch.
  void GetLatestBatchTop(int count, TSamplingStats& stats, TDateTime& batchTime);
  // The run's debuggee, while it exists.
  TDebuggee* Debug() const { return debug_.get(); }
  // The location of an address while the run goes on, safe from any thread: "n/a" with no
  // debuggee or for address 0, as the real-time monitor shows it.
  TAddrLocationInfo ResolveLive(TCodeAddress address);

  // Which debug information the executable had, known once the results are built.
  bool HasTD32 = false;
  bool HasMAP = false;
  bool HasJDBG = false;
  // Why the debuggee could not be started; empty when it was.
  std::string StartError;

  // The handlers of the debuggee's events, and one sample.
  void DoTick();
  void DoProcessCreated();
  void DoBreakpoint(uint32_t threadId);
  void DoDebugString(const std::string& text);
  void Sample();
  // Return addresses count as callers only in [CallerCodeStart, CallerCodeStart + CallerCodeSize).
  TCodeAddress CallerCodeStart() const { return callerCodeStart_; }
  uint32_t CallerCodeSize() const { return callerCodeSize_; }
  int32_t BatchedSamples() const { return batchedSamples_; }

 private:
  void BuildResults();
  // How the program ended, the exception's address located like a sample's.
  void RecordProgramEnd();
  // Counts the raw samples into the epoch they were taken in, once a DLL was unloaded since.
  void CloseSampleEpoch(int newEpoch);
  void OnTimer();
  void SetCallerRange(TCodeAddress start, uint32_t size);
  void ReleaseDebuggee();
  // One sample of each thread (All Threads), each marked waiting when it has not run since.
  void SampleAllThreads();
  // Counts the last capture's whole stack, of the thread with that id.
  void RecordStack(uint32_t threadId, uint8_t flags);
  // Locates the recorded frames into CallStacks.
  void BuildCallStacks();

  std::unique_ptr<TProfilerPlatform> platform_;
  std::unique_ptr<TDebuggee> debug_;
  // Guards debug_ being replaced while other threads resolve through it.
  std::mutex debugLifetime_;
  std::unique_ptr<TSampleCapture> capture_;
  // Which threads the current All Threads sample stopped.
  std::vector<bool> suspended_;
  std::unique_ptr<TPeriodicTimer> timer_;
  // 0 never started, 1 running, -1 stopped for good.
  std::atomic<int> timerState_{0};
  std::atomic<bool> paused_{false};
  std::atomic<bool> inTimer_{false};
  std::atomic<bool> stopRequested_{false};
  bool samplingStarted_ = false;
  bool loaderBreakpointSeen_ = false;
  TDateTime runStart_ = 0;
  int processorCount_ = 1;
  TCodeAddress callerCodeStart_ = 0;
  uint32_t callerCodeSize_ = 0;
  uint32_t selectedThreadId_ = 0;
  TOSHandle selectedThread_ = nullptr;
  std::unique_ptr<TSamplingBaseBatch> batches_;
  int32_t batchedSamples_ = 0;
  // The module epoch of the raw samples, and the samples of epochs closed before the
  // newest batch was made (the batches carry their own epoch).
  int sampleEpoch_ = 0;
  std::map<int, TSamplingBaseStats> closedEpochs_;
  TDateTime lastBatchTime_ = 0;
  std::minstd_rand threadChoice_;

  // Whole stacks as sampled: frames by address, the epoch they resolve in and whether they
  // are a return address (located at the call before it); CallStacks holds the stacks over
  // these frame numbers until the results are built.
  struct TRawFrame {
    TCodeAddress Address;
    int Epoch;
    bool ReturnAddress;
    bool operator==(const TRawFrame&) const = default;
  };
  struct TRawFrameHash {
    size_t operator()(const TRawFrame& f) const {
      return std::hash<uint64_t>()(f.Address) ^ (static_cast<size_t>(f.Epoch) << 1) ^ f.ReturnAddress;
    }
  };
  std::unique_ptr<TStackModules> stackModules_;
  std::vector<TRawFrame> rawFrames_;
  std::unordered_map<TRawFrame, uint32_t, TRawFrameHash> rawFrameIndex_;
  std::unordered_map<uint32_t, uint16_t> threadIndex_;
  std::vector<uint32_t> stackScratch_;
};
