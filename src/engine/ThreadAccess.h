// The debuggee's threads and memory as a sample reaches them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/Debuggee.h"
#include "foundation/CodeAddress.h"

// The debuggee's threads and memory as the capture reaches them.
class TThreadAccess {
 public:
  virtual ~TThreadAccess() = default;
  // False when the thread could not be suspended; it is then not resumed.
  virtual bool Suspend(TOSHandle thread) = 0;
  virtual void Resume(TOSHandle thread) = 0;
  // The thread's context: the control registers only, or with the integer registers too
  // (full); false on failure.
  virtual bool GetContext(TOSHandle thread, bool full, TThreadContext& context) = 0;
  // Copies size bytes of the debuggee's memory; false when they cannot all be read.
  virtual bool ReadMemory(TCodeAddress address, void* buffer, uint32_t size) = 0;
  // The highest address of the thread's stack, 0 when it cannot be read.
  virtual TCodeAddress StackBase(TOSHandle thread) = 0;
  // A count that grows only while the thread runs (its cycles, or its CPU time); false when
  // neither can be read.
  virtual bool RunCount(TOSHandle thread, uint64_t& count) {
    (void)thread;
    (void)count;
    return false;
  }
};

// The Win32 debugging calls on the debuggee's process.
std::unique_ptr<TThreadAccess> CreateThreadAccess(TOSHandle process);
