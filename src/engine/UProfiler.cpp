/*
 * Runs a program under the debugger, samples where its threads execute and turns the addresses
 * into a profile by procedure and line. Start creates the debuggee, hooks its events and blocks in
 * its loop; meanwhile timer ticks and breakpoints call Sample, which appends to the raw lists, and
 * DoTick moves these into batches. When the loop ends, Stop and then BuildResults run, while the
 * debuggee still exists to resolve addresses. SamplingLock guards samples, batches and the
 * selected thread, and debugLifetime_ guards the debuggee's pointer against ResolveLive.
 * timerState_ goes from 0 (not started) to 1 (sampling) to -1 (stopped).
 */
#include "engine/UProfiler.h"

#include <algorithm>
#include <charconv>

#include "engine/Affinity.h"
#include "engine/Debuggee.h"
#include "engine/UCPUTimes.h"
#include "foundation/Exceptions.h"
#include "foundation/StrUtils.h"

namespace {

constexpr uint32_t kLoopWaitMs = 100;
constexpr uint32_t kPumpIntervalMs = 110;
constexpr uint32_t kCPUGatePeriodMs = 250;
// Compared once per tick and with "greater than": 10000 samples stay in the raw lists, 10001
// become a batch, and a batch may be larger still.
constexpr int kBatchRawSamples = 10000;
// Code offsets count from the start of the module's first section, 4096 bytes in.
constexpr uint32_t kFirstSectionOffset = 4096;
// With no unit ranges the caller range is empty: no caller is ever found.
constexpr uint32_t kNoCallerRangeStart = 4194304;
// Platform times are in days, so differences are multiplied by this and settings in seconds
// divided by it.
constexpr double kSecondsPerDay = 86400.0;

// The comma expression exists for its side effect: the class is registered during static
// initialisation.
[[maybe_unused]] const bool profilerRegistered = (RegisterStoredClass<TProfiler>(), true);

// The debug-string command's thread number; 0 when the rest is not a decimal number.
uint32_t ThreadIdOf(std::string_view text) {
  text = TrimView(text);
  uint32_t id = 0;
  // The whole text must be digits that fit 32 bits. "12x" stops before the end and an overflow
  // sets the error; both give 0, which SelectThread takes as no selection.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  return error == std::errc() && end == text.data() + text.size() ? id : 0;
}

// Module, unit, procedure (text without regard to ASCII letter case), then line.
int CompareLocations(const TAddrLocationInfo& a, const TAddrLocationInfo& b) {
  if (int c = CompareText(a.Module, b.Module)) return c;
  if (int c = CompareText(a.Unit, b.Unit)) return c;
  if (int c = CompareText(a.Proc, b.Proc)) return c;
  return a.Line < b.Line ? -1 : a.Line > b.Line ? 1 : 0;
}

// Code of the VCL's idle loop and message dispatch: samples in system code called from there
// are the application waiting, not working.
bool IsIdleCaller(const TAddrLocationInfo& caller) {
  return caller.Unit == "Forms" &&
         (caller.Proc == "TApplication.Idle" || caller.Proc == "TCustomForm.WndProc" ||
          caller.Proc == "TWinControl.DefaultHandler");
}

}  // namespace

// One lock for all profilers in the process, created at first use. It is not recursive, so a
// method holding it must not call another that takes it.
std::mutex& SamplingLock() {
  static std::mutex lock;
  return lock;
}

TProfiler::TProfiler() = default;

TProfiler::TProfiler(std::unique_ptr<TProfilerPlatform> platform) : platform_(std::move(platform)) {}

// The timer goes first, because its callback uses the capture and the debuggee.
TProfiler::~TProfiler() {
  if (timer_) timer_->Kill();
  ReleaseDebuggee();
}

// The capture works on the debuggee's thread access, so it is destroyed first. The debuggee is
// moved out under the lock but destroyed after the lock is released, so ResolveLive does not wait
// for the teardown. The timer must no longer be running here.
void TProfiler::ReleaseDebuggee() {
  capture_.reset();
  std::unique_ptr<TDebuggee> released;
  {
    std::lock_guard guard(debugLifetime_);
    released = std::move(debug_);
  }
}

// Holding the lock during the lookup keeps the debuggee alive until it is done. With no debuggee
// or address 0 the reset location is returned.
TAddrLocationInfo TProfiler::ResolveLive(uint32_t address) {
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
}

// Returns when the debuggee's loop has ended and the results are built. StopSampling leaves
// timerState_ at -1, so a profiler that has sampled fails this assertion.
void TProfiler::Start() {
  TARVIX_ASSERT_MSG(timerState_ == 0, "Profiler cannot be restarted");
  if (!platform_) platform_ = CreatePlatformServices();
  Clear();
  ReleaseDebuggee();

  uint32_t systemMask = platform_->SystemAffinityMask();
  processorCount_ = ProcessorCountOfMask(systemMask);
  if (ProfilerAffinity != 0) {
    // Processors the system lacks are masked out. With a system mask of 0xF, a setting of 0x3 is
    // applied as it is, while 0x30 leaves nothing and changes neither the affinity nor the
    // processor count.
    if (uint32_t mask = systemMask & ProfilerAffinity) {
      platform_->SetOwnAffinityMask(mask);
      processorCount_ = ProcessorsInMask(mask);
    }
  }

  {
    std::unique_ptr<TDebuggee> created = platform_->CreateDebuggee(FileName, MonteCarlo, ApplicationAffinity, Parameters);
    std::lock_guard guard(debugLifetime_);
    debug_ = std::move(created);
  }
  StartError = debug_->CreationError();
  capture_ = std::make_unique<TSampleCapture>(debug_->ThreadAccess());
  // Empty until DoProcessCreated knows the unit ranges.
  SetCallerRange(kNoCallerRangeStart, 0);
  debug_->OnTick = [this](TDebuggee&) { DoTick(); };
  debug_->OnProcessCreated = [this](TDebuggee&) { DoProcessCreated(); };
  debug_->OnDebugString = [this](TDebuggee&, const std::string& text) { DoDebugString(text); };
  debug_->OnBreakpoint = [this](TDebuggee&, uint32_t threadId) { DoBreakpoint(threadId); };

  TCPUTimes& gate = platform_->CPUGate();
  gate.SetCPUTimer(ProcessCPUThreshold > 0 || SystemCPUThreshold > 0, kCPUGatePeriodMs);
  if (ProcessCPUThreshold > 0) gate.RegisterProcess(debug_->ProcessInformation().Process, processorCount_);

  samplingStarted_ = false;
  runStart_ = platform_->Now();
  try {
    debug_->Run(kLoopWaitMs);
    Stop();
    BuildResults();
  } catch (...) {
    // A tick may still be sampling through the debuggee, so the timer is killed before the
    // release.
    if (timer_) timer_->Kill();
    ReleaseDebuggee();
    throw;
  }
  ReleaseDebuggee();
}

// May run twice, from DoTick with AutoTerminate and again after the loop; the state check skips
// the second StopSampling. The process leaves the CPU gate before it is terminated.
void TProfiler::Stop() {
  if (timerState_ > 0) StopSampling();
  TCPUTimes& gate = platform_->CPUGate();
  gate.SetCPUTimer(false, kCPUGatePeriodMs);
  if (debug_) {
    gate.UnregisterProcess(debug_->ProcessInformation().Process);
    debug_->Terminate();
  }
  // Closes the selected thread's handle while the debuggee is still there to close it.
  SelectThread(0);
  uint32_t systemMask = platform_->SystemAffinityMask();
  if (systemMask >= 2 && systemMask != platform_->OwnAffinityMask()) platform_->SetOwnAffinityMask(systemMask);
}

void TProfiler::StartSampling() {
  TARVIX_ASSERT(timerState_ == 0);
  samplingStarted_ = true;
  // Frequencies beyond 1..1000 would give no period at all.
  uint32_t period = 1000 / static_cast<uint32_t>(std::clamp(Frequency, 1, 1000));
  if (!timer_) timer_ = platform_->CreateSamplingTimer();
  // Set before the timer starts, or Sample would refuse an early first tick. If the timer fails
  // the state returns to 0, so a later DoTick can try again.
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
    // Once this is set under the lock no new sample gets past the state check in Sample, and one
    // in progress has finished.
    timerState_ = -1;
  }
  timer_->Kill();
  if (OnSamplingStopped) OnSamplingStopped(*this);
}

void TProfiler::OnTimer() {
  // A tick that arrives while the previous one still runs is dropped rather than queued on the
  // lock.
  if (inTimer_.exchange(true)) return;
  Sample();
  inTimer_ = false;
}

// The handle is swapped under the lock and the old one closed afterwards; Sample reads it under
// the same lock, so it cannot be using the old one by then. Thread 0, or a thread that cannot be
// opened, leaves null, and Sample falls back to its other choices.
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
  // The head of the chain is the newest batch; before the first batch there is nothing to show.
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
    uint32_t base = debug_->ImageBase() + kFirstSectionOffset;
    // Unit offsets become addresses here, with the first range skipped on request. With an image
    // base of 0x400000, starts 0 and 0x2000 and a last end of 0x5000, the range is 0x401000 with
    // size 0x5000, or 0x403000 with size 0x3000 when system callers are ignored.
    uint32_t start = (IgnoreSystemCallers && starts.size() >= 2 ? starts[1] : starts[0]) + base;
    SetCallerRange(start, ends.back() + base - start);
  } else {
    SetCallerRange(kNoCallerRangeStart, 0);
  }
  // Loaded again when the results are built.
  debug_->ReleaseDebugInfo();
  // A negative delay samples from process creation; other delays are handled by DoTick.
  if (StartDelay < 0) StartSampling();
}

void TProfiler::SetCallerRange(uint32_t start, uint32_t size) {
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
    // The guard ends with this block, since Sample below takes the same lock.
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
  // A stopped profiler has state -1, so a finished window is not started again here.
  if (timerState_ == 0 && StartDelay == 0) StartSampling();

  uint32_t tick = platform_->TickCount();
  // The signed difference survives the wrap of the 32-bit tick count: from 0xFFFFFFF0 to 0x10 it
  // is 32, not a huge negative step.
  if (static_cast<int32_t>(tick - nextPump_) > 0) {
    if (ProcessMessages) ProcessMessages();
    nextPump_ = tick + kPumpIntervalMs;
  }

  double progress = 0;
  // Sampling from process creation (-1) starts at 0 s: subtracting -1 would end every
  // collection window a second early, and a one-second window at once.
  if (runStart_ > 0) progress = (platform_->Now() - runStart_) * kSecondsPerDay - std::max(StartDelay, 0);
  // Seconds become a fraction of the window. With a delay of 5 and a length of 10, 3 s into the
  // run gives -0.2 (waiting), 10 s gives 0.5 and 16 s gives 1.1 (completed). Without a length it
  // is held at 0.5, so the window never completes by itself.
  if (CollectLength > 0)
    progress /= CollectLength;
  else if (progress > 0)
    progress = 0.5;
  std::string status;
  if (progress >= 0) {
    if (timerState_ == 0 && StartDelay > 0) StartSampling();
    if (progress > 1) {
      status = "Completed.";
      if (AutoTerminate)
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

  // Taken this late because Stop and StopSampling above take the lock themselves.
  std::lock_guard guard(SamplingLock());
  TDateTime now = platform_->Now();
  if (RawSamples.Count() > kBatchRawSamples ||
      (MonitorEnabled && now >= lastBatchTime_ + MonitorRefresh / kSecondsPerDay)) {
    lastBatchTime_ = now;
    // The batch is built from both raw lists before they are cleared, and is put at the head of
    // the chain. batchedSamples_ carries its count on, so the total below does not drop.
    auto batch = std::make_unique<TSamplingBaseBatch>(RawSamples, CallerRawSamples);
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
  // A system threshold takes precedence: when both are set, the process threshold is not looked
  // at.
  if (SystemCPUThreshold > 0) {
    if (gate.SystemCPUUsage() < SystemCPUThreshold) return;
  } else if (ProcessCPUThreshold > 0) {
    if (gate.ProcessCPUUsage(debug_->ProcessInformation().Process) < ProcessCPUThreshold) return;
  }
  // Stopped for good counts as never started: a breakpoint after the window takes nothing.
  if (timerState_ <= 0 || paused_) return;

  uint32_t eip = 0, caller = 0;
  bool taken = false;
  // A selected thread wins, then a random one in Monte Carlo mode, then the main thread.
  if (selectedThread_) {
    taken = capture_->Capture({selectedThread_, &debug_->MainStackTop(), nullptr}, eip, caller);
  } else if (debug_->MonteCarlo()) {
    // Held until the capture is done, so the chosen entry stays in the list. The order is sampling
    // lock, then threads lock; taking them the other way round elsewhere could deadlock.
    std::lock_guard threadsGuard(debug_->ThreadsLock());
    TObjectList<TDebugThread>& threads = debug_->Threads();
    if (threads.Count() == 0) return;
    // Both bounds are inclusive, hence Count - 1, and hence the return above for an empty list.
    std::uniform_int_distribution<int> pick(0, threads.Count() - 1);
    TDebugThread* thread = threads[pick(threadChoice_)];
    taken = capture_->Capture({thread->Handle, &thread->StackTop, &thread->LastContext}, eip, caller);
  } else {
    taken = capture_->Capture({debug_->ProcessInformation().MainThread, &debug_->MainStackTop(), nullptr}, eip, caller);
  }
  if (!taken) return;
  // The two lists grow in step: equal indexes belong to the same sample. Addresses from 0x80000000
  // up are stored as negative numbers and cast back before they are resolved.
  RawSamples.Add(static_cast<int32_t>(eip));
  CallerRawSamples.Add(static_cast<int32_t>(caller));
}

void TProfiler::BuildResults() {
  // DoProcessCreated released the debug information, and the Resolve calls below need it.
  debug_->EnsureDebugInfo();
  debug_->Modules().DebugInfoKinds(HasTD32, HasMAP, HasJDBG);
  TotalProfilingSamples = RawSamples.Count() + batchedSamples_;
  if (TotalProfilingSamples == 0) {
    batches_.reset();
    return;
  }

  TSamplingBaseStats stats = CountSamplesWithCallers(RawSamples, CallerRawSamples);
  RawSamples.Items() = {};
  CallerRawSamples.Items() = {};
  TSamplingBaseBatch::CollectInto(batches_.get(), stats);
  batches_.reset();
  MergeSamplingBaseStats(stats);

  ProfilingInfo.Reserve(static_cast<int>(stats.size()));
  for (TSamplingBaseStat& stat : stats) {
    auto info = std::make_unique<TProfilingInfo>();
    info->HitCount = stat.Count;
    debug_->Resolve(static_cast<uint32_t>(stat.Value), info->LocationInfo);
    info->Callers = std::move(stat.Callers);
    ProfilingInfo.Add(std::move(info));
  }
  // The order matters: folding joins caller lists, ResolveCallers then merges and resolves them,
  // and the idle filter looks callers up in the table that this builds.
  FoldEqualLocations();
  ResolveCallers();
  if (IgnoreApplicationIdle) ApplyIdleFilter();
}

// Different addresses of the same procedure and line become one entry.
void TProfiler::FoldEqualLocations() {
  std::vector<std::unique_ptr<TProfilingInfo>> entries;
  entries.reserve(static_cast<size_t>(ProfilingInfo.Count()));
  // Entries are taken from the end, so none has to shift, and the reversal restores their order
  // for the stable sort.
  for (int i = ProfilingInfo.Count() - 1; i >= 0; --i) entries.push_back(ProfilingInfo.Extract(i));
  std::reverse(entries.begin(), entries.end());
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return CompareLocations(a->LocationInfo, b->LocationInfo) < 0;
  });
  for (auto& entry : entries) {
    // Equal locations are neighbours after the sort, so comparing with the last kept entry is
    // enough. Two addresses of one line with 3 and 5 hits become one entry with 8; the second is
    // freed with the vector.
    TProfilingInfo* kept = ProfilingInfo.Count() > 0 ? ProfilingInfo[ProfilingInfo.Count() - 1] : nullptr;
    if (kept && CompareLocations(kept->LocationInfo, entry->LocationInfo) == 0) {
      kept->HitCount += entry->HitCount;
      AppendSamplingStats(kept->Callers, entry->Callers);
    } else {
      ProfilingInfo.Add(std::move(entry));
    }
  }
}

// Each caller address once, keyed by its 8 hexadecimal digits, in ascending order.
void TProfiler::ResolveCallers() {
  std::vector<uint32_t> addresses;
  for (int i = 0; i < ProfilingInfo.Count(); ++i) {
    TSamplingStats& callers = ProfilingInfo[i]->Callers;
    // Folding may have left the same caller address in a list twice.
    MergeSamplingStats(callers);
    for (const TSamplingStat& caller : callers) addresses.push_back(static_cast<uint32_t>(caller.Value));
  }
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  CallersLocationInfo.Clear();
  // Sorting is off while adding. The addresses ascend and the keys have a fixed width, such as
  // "00401000" for 4198400, so text order equals numeric order when it is switched on again.
  CallersLocationInfo.SetSorted(false);
  for (uint32_t address : addresses) {
    auto location = std::make_unique<TAddrLocationInfo>();
    debug_->Resolve(address, *location);
    CallersLocationInfo.Add(IntToHex(address, 8), location.release());
  }
  CallersLocationInfo.SetSorted(true);
}

// Samples of code without debug information that the VCL's idle loop called are dropped.
void TProfiler::ApplyIdleFilter() {
  // Runs downwards because Delete shifts the entries behind it.
  for (int i = ProfilingInfo.Count() - 1; i >= 0; --i) {
    TProfilingInfo* info = ProfilingInfo[i];
    if (info->LocationInfo.Unit != "???") continue;
    TSamplingStats kept;
    for (const TSamplingStat& caller : info->Callers) {
      int index = CallersLocationInfo.IndexOf(IntToHex(static_cast<uint32_t>(caller.Value), 8));
      if (index >= 0 && IsIdleCaller(*CallersLocationInfo.Objects(index))) {
        // The entry and the total shrink together. With 10 hits, 4 of them from an idle caller,
        // the entry keeps 6 and the total loses 4; an entry left without callers is deleted.
        info->HitCount -= caller.Count;
        TotalProfilingSamples -= caller.Count;
      } else {
        kept.push_back(caller);
      }
    }
    info->Callers = std::move(kept);
    if (info->Callers.empty()) ProfilingInfo.Delete(i);
  }
}
