#include "engine/Profiler.h"

#include <algorithm>
#include <charconv>

#include "engine/Affinity.h"
#include "engine/CPUTimes.h"
#include "engine/Debuggee.h"
#include "foundation/Exceptions.h"
#include "foundation/StrUtils.h"

namespace {

constexpr uint32_t kLoopWaitMs = 100;
constexpr uint32_t kCPUGatePeriodMs = 250;
constexpr int kBatchRawSamples = 10000;
// With no unit ranges the caller range is empty: no caller is ever found.
constexpr uint32_t kNoCallerRangeStart = 4194304;
constexpr double kSecondsPerDay = 86400.0;

// The debug-string command's thread number; 0 when the rest is not a decimal number.
uint32_t ThreadIdOf(std::string_view text) {
  text = TrimView(text);
  uint32_t id = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  return error == std::errc() && end == text.data() + text.size() ? id : 0;
}

// Tells the window the results are being built for as long as it lives, also when building
// them fails.
class TBuildingResultsNotice {
 public:
  explicit TBuildingResultsNotice(TProfiler& profiler) : profiler_(profiler) { Tell(true); }
  ~TBuildingResultsNotice() { Tell(false); }
  TBuildingResultsNotice(const TBuildingResultsNotice&) = delete;
  TBuildingResultsNotice& operator=(const TBuildingResultsNotice&) = delete;

 private:
  void Tell(bool building) {
    if (profiler_.OnBuildingResults) profiler_.OnBuildingResults(profiler_, building);
  }
  TProfiler& profiler_;
};

}  // namespace

TFairMutex& SamplingLock() {
  static TFairMutex lock;
  return lock;
}

TProfiler::TProfiler() = default;

TProfiler::TProfiler(std::unique_ptr<TProfilerPlatform> platform) : platform_(std::move(platform)) {}

TProfiler::~TProfiler() {
  if (timer_) timer_->Kill();
  ReleaseDebuggee();
}

void TProfiler::ReleaseDebuggee() {
  capture_.reset();
  stackModules_.reset();
  std::unique_ptr<TDebuggee> released;
  {
    std::lock_guard guard(debugLifetime_);
    released = std::move(debug_);
  }
}

TAddrLocationInfo TProfiler::ResolveLive(TCodeAddress address) {
  TAddrLocationInfo location;
  ResetLocationInfo(location);
  std::lock_guard guard(debugLifetime_);
  if (debug_ && address != 0) debug_->Resolve(address, location);
  return location;
}

void TProfiler::Clear() {
  TProfilingData::Clear();
  TotalProfilingSamples = 0;
  batchedSamples_ = 0;
  batches_.reset();
  sampleEpoch_ = 0;
  closedEpochs_.clear();
  rawFrames_.clear();
  rawFrameIndex_.clear();
  threadIndex_.clear();
}

void TProfiler::Start() {
  TARVIX_ASSERT_MSG(timerState_ == 0, "Profiler cannot be restarted");
  if (!platform_) platform_ = CreatePlatformServices();
  Clear();
  ReleaseDebuggee();

  TAffinityMask systemMask = platform_->SystemAffinityMask();
  processorCount_ = ProcessorCountOfMask(systemMask);
  if (ProfilerAffinity != 0) {
    if (TAffinityMask mask = systemMask & ProfilerAffinity) {
      platform_->SetOwnAffinityMask(mask);
      processorCount_ = ProcessorsInMask(mask);
    }
  }

  {
    std::unique_ptr<TDebuggee> created =
        AttachProcessId != 0 ? platform_->AttachDebuggee(AttachProcessId, MonteCarlo || AllThreads)
                             : platform_->CreateDebuggee(FileName, MonteCarlo || AllThreads, ApplicationAffinity, Parameters);
    std::lock_guard guard(debugLifetime_);
    debug_ = std::move(created);
  }
  StartError = debug_->CreationError();
  if (AttachProcessId != 0 && FileName.empty()) FileName = debug_->ExePath();
  AddressWidth = debug_->AddressWidth();
  capture_ = std::make_unique<TSampleCapture>(debug_->ThreadAccess(), AddressWidth);
  if (StackDepth > 0) {
    stackModules_ = std::make_unique<TStackModules>(debug_->Modules(), AddressWidth);
    capture_->SetStackWalk(stackModules_.get(), static_cast<size_t>(std::min(StackDepth, kMaxStackDepth)));
  }
  SetCallerRange(kNoCallerRangeStart, 0);
  debug_->OnTick = [this](TDebuggee&) { DoTick(); };
  debug_->OnProcessCreated = [this](TDebuggee&) { DoProcessCreated(); };
  debug_->OnDebugString = [this](TDebuggee&, const std::string& text) { DoDebugString(text); };
  debug_->OnBreakpoint = [this](TDebuggee&, uint32_t threadId) { DoBreakpoint(threadId); };

  TCPUTimes& gate = platform_->CPUGate();
  gate.SetCPUTimer(ProcessCPUThreshold > 0 || SystemCPUThreshold > 0, kCPUGatePeriodMs);
  if (ProcessCPUThreshold > 0) gate.RegisterProcess(debug_->ProcessInformation().Process, processorCount_);

  samplingStarted_ = false;
  if (StartPaused) paused_ = true;
  runStart_ = platform_->Now();
  try {
    debug_->Run(kLoopWaitMs);
    // An attach fails in the loop too: the program may end before it is complete.
    StartError = debug_->CreationError();
    Stop();
    // The last tick's status would otherwise stay, with that tick's count.
    if (StartError.empty() && OnProgress) {
      {
        std::lock_guard guard(SamplingLock());
        TotalProfilingSamples = batchedSamples_ + RawSamples.Count();
      }
      OnProgress(*this, kRunEndedStatus, 1.0f);
    }
    TBuildingResultsNotice notice(*this);
    BuildResults();
    RecordProgramEnd();
  } catch (...) {
    if (timer_) timer_->Kill();
    ReleaseDebuggee();
    throw;
  }
  ReleaseDebuggee();
}

void TProfiler::Stop() {
  if (timerState_ > 0) StopSampling();
  TCPUTimes& gate = platform_->CPUGate();
  gate.SetCPUTimer(false, kCPUGatePeriodMs);
  if (debug_) {
    gate.UnregisterProcess(debug_->ProcessInformation().Process);
    debug_->Terminate();
  }
  SelectThread(0);
  RestoreOwnAffinity(*platform_);
}

void TProfiler::StartSampling() {
  TARVIX_ASSERT(timerState_ == 0);
  samplingStarted_ = true;
  // Frequencies beyond 1..1000 would give no period at all.
  uint32_t period = 1000 / static_cast<uint32_t>(std::clamp(Frequency, kMinFrequency, kMaxFrequency));
  if (!timer_) timer_ = platform_->CreateSamplingTimer();
  timerState_ = 1;
  if (!timer_->Start(period, [this] { OnTimer(); })) {
    timerState_ = 0;
    return;
  }
  if (OnSamplingStarted) OnSamplingStarted(*this);
}

// The timer is killed outside the sampling lock: a tick waiting for the lock would otherwise
// never end, and killing waits for the tick.
void TProfiler::StopSampling() {
  if (timerState_ <= 0) return;
  {
    std::lock_guard guard(SamplingLock());
    timerState_ = -1;
  }
  timer_->Kill();
  if (OnSamplingStopped) OnSamplingStopped(*this);
}

void TProfiler::OnTimer() {
  if (inTimer_.exchange(true)) return;
  Sample();
  inTimer_ = false;
}

void TProfiler::SelectThread(uint32_t threadId) {
  TOSHandle previous;
  {
    std::lock_guard guard(SamplingLock());
    previous = selectedThread_;
    selectedThread_ = nullptr;
    selectedThreadId_ = threadId;
    if (threadId != 0 && debug_) selectedThread_ = debug_->OpenThread(threadId);
  }
  if (previous && debug_) debug_->CloseThread(previous);
}

void TProfiler::GetLatestBatchTop(int count, TSamplingStats& stats, TDateTime& batchTime) {
  std::lock_guard guard(SamplingLock());
  if (batches_) {
    batches_->TopByCount(count, stats);
    batchTime = lastBatchTime_;
  } else {
    stats.clear();
    batchTime = 0;
  }
}

void TProfiler::DoProcessCreated() {
  std::vector<uint32_t> starts, ends;
  debug_->UnitRanges(starts, ends);
  if (!starts.empty()) {
    TCodeAddress base = debug_->ImageBase() + kFirstSectionOffset;
    TCodeAddress start = (IgnoreSystemCallers && starts.size() >= 2 ? starts[1] : starts[0]) + base;
    SetCallerRange(start, static_cast<uint32_t>(ends.back() + base - start));
  } else {
    SetCallerRange(kNoCallerRangeStart, 0);
  }
  // Loaded again when the results are built.
  debug_->ReleaseDebugInfo();
  // An attached run's time counts from the attach's completion: reading the process's
  // threads and modules, and the executable's debug information, takes its own.
  if (debug_->Attached()) runStart_ = platform_->Now();
  if (StartDelay < 0) StartSampling();
}

void TProfiler::SetCallerRange(TCodeAddress start, uint32_t size) {
  callerCodeStart_ = start;
  callerCodeSize_ = size;
  capture_->SetCallerRange(start, size);
}

void TProfiler::DoBreakpoint(uint32_t) {
  // The first breakpoint is the loader's, once the process is set up. A stack top read
  // before it, by samples from process creation, may be wrong or not yet readable, and either
  // would stay for the whole run: read them again.
  if (!loaderBreakpointSeen_) {
    loaderBreakpointSeen_ = true;
    std::lock_guard guard(SamplingLock());
    if (debug_) debug_->ForgetStackTops();
  }
  Sample();
}

void TProfiler::DoDebugString(const std::string& text) {
  static constexpr std::string_view kThreadCommand = "SAMPLING THREAD ";
  if (SameText(text, "SAMPLING ON"))
    SetPaused(false);
  else if (SameText(text, "SAMPLING OFF"))
    SetPaused(true);
  else if (StartsText(kThreadCommand, text))
    SelectThread(ThreadIdOf(std::string_view(text).substr(kThreadCommand.size())));
}

void TProfiler::DoTick() {
  if (stopRequested_.exchange(false)) {
    Stop();
    return;
  }
  if (timerState_ == 0 && StartDelay == 0) StartSampling();

  double progress = 0;
  // Sampling from process creation (-1) starts at 0 s: subtracting -1 would end every
  // collection window a second early, and a one-second window at once.
  if (runStart_ > 0) progress = (platform_->Now() - runStart_) * kSecondsPerDay - std::max(StartDelay, 0);
  if (CollectLength > 0)
    progress /= CollectLength;
  else if (progress > 0)
    progress = 0.5;
  std::string status;
  if (progress >= 0) {
    if (timerState_ == 0 && StartDelay > 0) StartSampling();
    if (progress > 1) {
      status = "Completed.";
      // An attached program is let go at once: it was not started to be watched to its end.
      if (AutoTerminate || debug_->Attached())
        Stop();
      else
        StopSampling();
    } else {
      status = paused_ ? "Paused..." : "Sampling...";
    }
  } else {
    status = "Waiting...";
    progress = 0;
  }
  if (OnProgress) OnProgress(*this, status, static_cast<float>(progress));

  std::lock_guard guard(SamplingLock());
  TDateTime now = platform_->Now();
  if (RawSamples.Count() > kBatchRawSamples ||
      (MonitorEnabled && now >= lastBatchTime_ + MonitorRefresh / kSecondsPerDay)) {
    lastBatchTime_ = now;
    auto batch = std::make_unique<TSamplingBaseBatch>(RawSamples, CallerRawSamples);
    batch->Epoch = sampleEpoch_;
    batch->Next = std::move(batches_);
    batches_ = std::move(batch);
    batchedSamples_ += RawSamples.Count();
    RawSamples.Clear();
    CallerRawSamples.Clear();
  }
  TotalProfilingSamples = batchedSamples_ + RawSamples.Count();
}

// Under the sampling lock from the CPU gate to the thread's resumption, so that batches, the
// monitor and a stop never see half a sample.
void TProfiler::Sample() {
  std::lock_guard guard(SamplingLock());
  if (!debug_ || !capture_) return;
  TCPUTimes& gate = platform_->CPUGate();
  // Every threshold that is set must be reached.
  if (SystemCPUThreshold > 0 && gate.SystemCPUUsage() < SystemCPUThreshold) return;
  if (ProcessCPUThreshold > 0 && gate.ProcessCPUUsage(debug_->ProcessInformation().Process) < ProcessCPUThreshold)
    return;
  // Stopped for good counts as never started: a breakpoint after the window takes nothing.
  if (timerState_ <= 0 || paused_) return;

  if (AllThreads && !selectedThread_) {
    SampleAllThreads();
    return;
  }
  TCodeAddress eip = 0, caller = 0;
  bool taken = false;
  uint32_t threadId = debug_->ProcessInformation().MainThreadId;
  if (selectedThread_) {
    taken = capture_->Capture({selectedThread_, &debug_->MainStackTop(), nullptr}, eip, caller);
    threadId = selectedThreadId_;
  } else if (debug_->MonteCarlo()) {
    std::lock_guard threadsGuard(debug_->ThreadsLock());
    TObjectList<TDebugThread>& threads = debug_->Threads();
    if (threads.Count() == 0) return;
    std::uniform_int_distribution<int> pick(0, threads.Count() - 1);
    TDebugThread* thread = threads[pick(threadChoice_)];
    taken = capture_->Capture({thread->Handle, &thread->StackTop, &thread->LastContext}, eip, caller);
    threadId = thread->ThreadID;
  } else {
    taken = capture_->Capture({debug_->ProcessInformation().MainThread, &debug_->MainStackTop(), nullptr}, eip, caller);
  }
  if (!taken) return;
  // A DLL unloaded since the last sample may have left its addresses to another: the samples
  // so far resolve through the modules of their own time.
  if (int epoch = debug_->Modules().Epoch(); epoch != sampleEpoch_) CloseSampleEpoch(epoch);
  RawSamples.Add(ToSampleValue(eip, AddressWidth));
  CallerRawSamples.Add(ToSampleValue(caller, AddressWidth));
  if (StackDepth > 0) RecordStack(threadId, 0);
}

void TProfiler::SampleAllThreads() {
  std::lock_guard threadsGuard(debug_->ThreadsLock());
  TObjectList<TDebugThread>& threads = debug_->Threads();
  // All stopped at once: each thread's wait to be stopped overlaps the others', and the
  // samples show one moment of the program.
  TThreadAccess& access = debug_->ThreadAccess();
  suspended_.assign(static_cast<size_t>(threads.Count()), false);
  for (int i = 0; i < threads.Count(); ++i) suspended_[i] = access.Suspend(threads[i]->Handle);
  bool epochChecked = false;
  for (int i = 0; i < threads.Count(); ++i) {
    TDebugThread& thread = *threads[i];
    TCodeAddress eip = 0, caller = 0;
    if (!suspended_[i] || !capture_->CaptureSuspended({thread.Handle, &thread.StackTop, nullptr}, eip, caller))
      continue;
    if (!epochChecked) {
      if (int epoch = debug_->Modules().Epoch(); epoch != sampleEpoch_) CloseSampleEpoch(epoch);
      epochChecked = true;
    }
    // A thread has been waiting when neither its registers nor its run count moved since its
    // last sample: the count alone is coarse on some systems (CPU time in clock ticks).
    bool waiting = capture_->Context() == thread.LastContext;
    thread.LastContext = capture_->Context();
    uint64_t runCount = 0;
    if (debug_->ThreadAccess().RunCount(thread.Handle, runCount)) {
      waiting = waiting && runCount == thread.LastRunCount;
      thread.LastRunCount = runCount;
    }
    RawSamples.Add(ToSampleValue(eip, AddressWidth));
    CallerRawSamples.Add(ToSampleValue(caller, AddressWidth));
    if (StackDepth > 0) RecordStack(thread.ThreadID, waiting ? TCallStacks::kWaiting : 0);
  }
}

void TProfiler::RecordStack(uint32_t threadId, uint8_t flags) {
  const std::vector<uint64_t>& frames = capture_->Frames();
  stackScratch_.clear();
  for (size_t i = 0; i < frames.size(); ++i) {
    const TRawFrame raw{frames[i], sampleEpoch_, i > 0};
    auto [at, made] = rawFrameIndex_.try_emplace(raw, static_cast<uint32_t>(rawFrames_.size()));
    if (made) rawFrames_.push_back(raw);
    stackScratch_.push_back(at->second);
  }
  std::optional<uint32_t> node = CallStacks.InternStack(stackScratch_);
  if (!node) return;
  auto [thread, made] = threadIndex_.try_emplace(threadId, static_cast<uint16_t>(CallStacks.Threads.size()));
  if (made) CallStacks.Threads.push_back({threadId, threadId == debug_->ProcessInformation().MainThreadId ? "Main" : ""});
  CallStacks.Samples.push_back({*node, thread->second, flags});
}

void TProfiler::BuildCallStacks() {
  TDebuggee& debug = *debug_;
  CallStacks.Frames.resize(rawFrames_.size());
  for (size_t i = 0; i < rawFrames_.size(); ++i) {
    const TRawFrame& raw = rawFrames_[i];
    TCallStacks::TFrame& frame = CallStacks.Frames[i];
    frame.Address = raw.Address;
    // A return address is located at its call, which may be the last line of its procedure.
    const TCodeAddress at = raw.ReturnAddress && raw.Address > 0 ? raw.Address - 1 : raw.Address;
    debug.Resolve(at, raw.Epoch, frame.Location);
    frame.ModuleOffset = raw.Address - debug.Modules().ModuleBase(at, raw.Epoch);
  }
  rawFrames_.clear();
  rawFrameIndex_.clear();
  for (TCallStacks::TThread& thread : CallStacks.Threads)
    if (thread.Name.empty()) thread.Name = debug.ThreadName(thread.Id);
}

void TProfiler::CloseSampleEpoch(int newEpoch) {
  if (RawSamples.Count() > 0) {
    AppendSamplingBaseStats(closedEpochs_[sampleEpoch_], CountSamplesWithCallers(RawSamples, CallerRawSamples));
    batchedSamples_ += RawSamples.Count();
    RawSamples.Clear();
    CallerRawSamples.Clear();
  }
  sampleEpoch_ = newEpoch;
}

void TProfiler::RecordProgramEnd() {
  ProgramEnd = debug_->ProgramEnd();
  if (ProgramEnd.Kind != TProgramEnd::TKind::Crashed) return;
  debug_->EnsureDebugInfo();
  TAddrLocationInfo location;
  debug_->Resolve(ProgramEnd.ExceptionAddress, location);
  ProgramEnd.ExceptionLocation = LocationText(location);
}

void TProfiler::BuildResults() {
  debug_->EnsureDebugInfo();
  debug_->Modules().DebugInfoKinds(HasTD32, HasMAP, HasJDBG);
  TotalProfilingSamples = RawSamples.Count() + batchedSamples_;
  if (TotalProfilingSamples == 0) {
    batches_.reset();
    return;
  }

  std::map<int, TSamplingBaseStats> byEpoch = std::move(closedEpochs_);
  closedEpochs_.clear();
  AppendSamplingBaseStats(byEpoch[sampleEpoch_], CountSamplesWithCallers(RawSamples, CallerRawSamples));
  RawSamples.Items() = {};
  CallerRawSamples.Items() = {};
  std::vector<const TSamplingBaseBatch*> newestFirst;
  for (const TSamplingBaseBatch* batch = batches_.get(); batch != nullptr; batch = batch->Next.get())
    newestFirst.push_back(batch);
  for (auto batch = newestFirst.rbegin(); batch != newestFirst.rend(); ++batch)
    AppendSamplingBaseStats(byEpoch[(*batch)->Epoch], (*batch)->Stats);
  batches_.reset();

  TDebuggee& debug = *debug_;
  std::vector<TSampledGroup> groups;
  for (auto& [epochOfStats, stats] : byEpoch) {
    if (stats.empty()) continue;
    MergeSamplingBaseStats(stats);
    const int epoch = epochOfStats;  // structured bindings cannot be captured before C++20's fix
    groups.push_back({std::move(stats), [&debug, epoch](TCodeAddress address, TAddrLocationInfo& location) {
                        debug.Resolve(address, epoch, location);
                      }});
  }
  AddSampledLocations(
      groups, [&debug](TCodeAddress address, TAddrLocationInfo& location) { debug.Resolve(address, location); },
      IgnoreApplicationIdle);
  BuildCallStacks();
}
