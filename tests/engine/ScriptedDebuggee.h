// Scripted stand-ins for the debuggee, its threads and memory, the sampling timer and the
// clocks, so that the run's logic is tested without Windows.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "engine/CPUTimes.h"
#include "engine/Debuggee.h"
#include "engine/ProfilerPlatform.h"
#include "engine/SampleCapture.h"
#include "foundation/LittleEndian.h"

// Memory as readable pages of bytes, one thread with a settable context, and counts of what
// the capture asked for.
class TScriptedThreads final : public TThreadAccess {
 public:
  std::map<TCodeAddress, uint8_t> memory;
  TCodeAddress eip = 0x401234;
  TCodeAddress esp = 0x12F000;
  TCodeAddress stackBase = 0;
  bool suspendFails = false;
  bool contextFails = false;
  int suspended = 0, resumed = 0, memoryReads = 0;
  // The most threads stopped at once when a context was read.
  int mostSuspendedAtARead = 0;
  bool lastFull = false;
  uint64_t eax = 0;

  void Poke(TCodeAddress address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) memory[address++] = b;
  }
  void PokeDword(TCodeAddress address, uint32_t value) {
    uint8_t bytes[4];
    PutLe32(bytes, value);
    Poke(address, {bytes[0], bytes[1], bytes[2], bytes[3]});
  }
  void PokeQword(TCodeAddress address, uint64_t value) {
    PokeDword(address, static_cast<uint32_t>(value));
    PokeDword(address + 4, static_cast<uint32_t>(value >> 32));
  }
  // A return address after a 5-byte near call, with the 3 bytes before the call readable.
  TCodeAddress NearCallReturning(TCodeAddress site) {
    Poke(site - 3, {0x90, 0x90, 0x90, 0xE8, 0, 0, 0, 0});
    return site + 5;
  }

  bool Suspend(TOSHandle) override {
    if (suspendFails) return false;
    ++suspended;
    return true;
  }
  void Resume(TOSHandle) override { ++resumed; }
  bool GetContext(TOSHandle, bool full, TThreadContext& context) override {
    lastFull = full;
    mostSuspendedAtARead = std::max(mostSuspendedAtARead, suspended - resumed);
    if (contextFails) return false;
    context = {};
    context.Ip = eip;
    context.Sp = esp;
    if (full) context.Registers[0] = eax;
    return true;
  }
  bool ReadMemory(TCodeAddress address, void* buffer, uint32_t size) override {
    ++memoryReads;
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < size; ++i) {
      auto found = memory.find(address + i);
      if (found == memory.end()) return false;
      out[i] = found->second;
    }
    return true;
  }
  TCodeAddress StackBase(TOSHandle) override { return stackBase; }

  // A stack of `bytes` readable zero bytes from esp.
  void MakeStack(uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) memory[esp + i] = 0;
  }
};


// Times in days set by the test; the timer is started and ticked by hand.
class TScriptedClock final : public TCPUClock {
 public:
  bool hasSystemTimes = true;
  bool hasProcessTimes = true;
  bool failSystemTimes = false;
  int processors = 4;
  TCPUTriple system;
  std::map<TProcessHandle, TCPUTriple> processes;
  std::function<void()> tick;
  uint32_t period = 0;

  bool HasSystemTimes() const override { return hasSystemTimes; }
  bool HasProcessTimes() const override { return hasProcessTimes; }
  bool SystemTimes(TCPUTriple& t) override {
    if (failSystemTimes) return false;
    t = system;
    return true;
  }
  bool ProcessTimes(TProcessHandle p, TCPUTriple& t) override {
    auto found = processes.find(p);
    if (found == processes.end()) return false;
    t = found->second;
    return true;
  }
  int ProcessorCount() const override { return processors; }
  bool StartTimer(uint32_t periodMs, std::function<void()> callback) override {
    period = periodMs;
    tick = std::move(callback);
    return true;
  }
  void KillTimer() override { tick = nullptr; }
};

// A timer that ticks when the test says so.
class TManualTimer final : public TPeriodicTimer {
 public:
  uint32_t period = 0;
  std::function<void()> tick;
  int starts = 0;
  bool Start(uint32_t periodMs, std::function<void()> callback) override {
    period = periodMs;
    tick = std::move(callback);
    ++starts;
    return true;
  }
  void Kill() override { tick = nullptr; }
  bool Running() const override { return static_cast<bool>(tick); }
  void Fire(int times = 1) {
    for (int i = 0; i < times && tick; ++i) tick();
  }
};

// What a scripted debuggee saw, kept after the profiler has freed it.
struct TRunRecord {
  int terminateCalls = 0;
  // Of those, the ones that let an attached program go.
  int detaches = 0;
  std::vector<uint32_t> openedThreads;
};

// A debuggee whose events come from a script: each round of the loop ticks (once started)
// and then plays the next step; the process exits when the script runs out.
class TScriptedRun final : public TDebuggee {
 public:
  using TStep = std::function<void(TScriptedRun&)>;

  TScriptedRun(const std::string& exePath, bool monteCarlo) : TDebuggee(exePath, monteCarlo) {
    processInformation_ = {reinterpret_cast<TOSHandle>(0x10), reinterpret_cast<TOSHandle>(0x20), 100, 200};
    if (monteCarlo) AddThread(200, reinterpret_cast<TOSHandle>(0x20));
  }

  std::deque<TStep> steps;
  TScriptedThreads threads;
  std::shared_ptr<TRunRecord> record = std::make_shared<TRunRecord>();
  uint32_t imageBase = 0x400000;

  void Then(TStep step) { steps.push_back(std::move(step)); }

  void Run(uint32_t) override {
    while (!terminated_) {
      if (started_ && OnTick) OnTick(*this);
      if (terminated_) break;
      if (steps.empty()) {
        terminated_ = true;
        break;
      }
      TStep step = std::move(steps.front());
      steps.pop_front();
      step(*this);
    }
  }
  void Terminate() override {
    ++record->terminateCalls;
    if (attached_) {
      if (!terminated_) ++record->detaches;
    } else if (!terminated_) {
      closing_ = true;
      NoteProcessExit(0);
    }
    terminated_ = true;
  }
  TThreadAccess& ThreadAccess() override { return threads; }
  TOSHandle OpenThread(uint32_t threadId) override {
    record->openedThreads.push_back(threadId);
    return reinterpret_cast<TOSHandle>(static_cast<uintptr_t>(0x1000 + threadId));
  }
  void CloseThread(TOSHandle) override {}

  // The events of a real debuggee.
  void ProcessCreated() {
    started_ = true;
    modules_.SetImageBase(imageBase);
    if (OnProcessCreated) OnProcessCreated(*this);
  }
  void DebugString(const std::string& text) {
    if (OnDebugString) OnDebugString(*this, text);
  }
  void LoadDll(const std::string& path, TCodeAddress base, uint32_t size) { modules_.AddDLL(path, base, size); }
  void UnloadDll(TCodeAddress base) { modules_.RemoveDLL(base); }
  void Breakpoint() {
    if (OnBreakpoint) OnBreakpoint(*this, processInformation_.MainThreadId);
  }
  // An exception no handler took, then the process's end of it.
  void Crash(uint32_t code, TCodeAddress address) {
    NoteUnhandledException(code, address);
    Exit(code);
  }
  void Exit(uint32_t exitCode) {
    NoteProcessExit(exitCode);
    terminated_ = true;
  }
  void AddThread(uint32_t id, TOSHandle handle) {
    auto thread = std::make_unique<TDebugThread>();
    thread->Handle = handle;
    thread->ThreadID = id;
    std::lock_guard guard(threadsLock_);
    threads_.Add(std::move(thread));
  }
  void MarkAttached() { attached_ = true; }
  void FailCreation(const std::string& error) {
    creationError_ = error;
    terminated_ = true;
  }
};

// The platform of a run: the scripted debuggee, a manual timer, clocks the test moves and a
// CPU gate over a scripted clock.
class TScriptedPlatform final : public TProfilerPlatform {
 public:
  explicit TScriptedPlatform(std::unique_ptr<TScriptedRun> run) : run_(std::move(run)) {
    auto clock = std::make_unique<TScriptedClock>();
    cpuClock = clock.get();
    gate = std::make_unique<TCPUTimes>(std::move(clock));
  }
  // The debuggee until the run starts; the profiler owns and frees it afterwards.
  TScriptedRun& run() const { return *run_; }

  TDateTime now = 46000.5;
  TAffinityMask systemMask = 0xF;
  TAffinityMask ownMask = 0xF;
  std::vector<TAffinityMask> affinityChanges;
  TManualTimer* timer = nullptr;
  TScriptedClock* cpuClock = nullptr;
  std::unique_ptr<TCPUTimes> gate;
  std::string createdFileName;
  uint32_t attachedProcessId = 0;

  void Advance(double seconds) {
    now += seconds / 86400.0;
  }

  std::unique_ptr<TDebuggee> CreateDebuggee(const std::string& fileName, bool, TAffinityMask, const std::string&) override {
    createdFileName = fileName;
    return std::move(run_);
  }
  std::unique_ptr<TDebuggee> AttachDebuggee(uint32_t processId, bool) override {
    attachedProcessId = processId;
    run_->MarkAttached();
    return std::move(run_);
  }
  std::unique_ptr<TPeriodicTimer> CreateSamplingTimer() override {
    auto created = std::make_unique<TManualTimer>();
    timer = created.get();
    return created;
  }
  TDateTime Now() override { return now; }
  TAffinityMask SystemAffinityMask() override { return systemMask; }
  TAffinityMask OwnAffinityMask() override { return ownMask; }
  void SetOwnAffinityMask(TAffinityMask mask) override {
    ownMask = mask;
    affinityChanges.push_back(mask);
  }
  TCPUTimes& CPUGate() override { return *gate; }

 private:
  std::unique_ptr<TScriptedRun> run_;
};
