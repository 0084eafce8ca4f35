// The debuggee's threads and memory as a sample reaches them, and the layout of the 32-bit
// thread context it reads.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/Debuggee.h"

// The debuggee's threads and memory as the capture reaches them.
class TThreadAccess {
 public:
  virtual ~TThreadAccess() = default;
  // False when the thread could not be suspended; it is then not resumed.
  virtual bool Suspend(TOSHandle thread) = 0;
  virtual void Resume(TOSHandle thread) = 0;
  // The thread's 32-bit context with these flags, its first 204 bytes; false on failure.
  virtual bool GetContext(TOSHandle thread, uint32_t flags, uint8_t* context) = 0;
  // Copies size bytes of the debuggee's memory; false when they cannot all be read.
  virtual bool ReadMemory(uint32_t address, void* buffer, uint32_t size) = 0;
  // The highest address of the thread's stack, 0 when it cannot be read.
  virtual uint32_t StackBase(TOSHandle thread) = 0;
};

constexpr uint32_t kContextSize = 204;
// Control registers only; with integer, segment and floating-point registers.
constexpr uint32_t kContextControl = 0x10001;
constexpr uint32_t kContextFull = 0x1000F;
constexpr uint32_t kContextEip = 0xB8;
constexpr uint32_t kContextEsp = 0xC4;

// The Win32 debugging calls on the debuggee's process.
std::unique_ptr<TThreadAccess> CreateThreadAccess(TOSHandle process);
