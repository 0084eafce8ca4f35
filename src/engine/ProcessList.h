// The running processes Tarvix may attach to, and the choices an attach makes over them: which
// process a name or id means, and which thread is the program's main one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/CodeAddress.h"

struct TProcessEntry {
  uint32_t Id = 0;
  std::string Name;  // the executable's file name
  std::string Path;  // its full path; empty when the system does not tell
  TAddressWidth Width = TAddressWidth::Bits64;
  // The caption of its main window: the first visible, unowned top-level window with one;
  // empty when it has none.
  std::string Title;
};

// The processes this user may open, Tarvix itself left out, by id. Empty where attaching is
// not possible (natively).
std::vector<TProcessEntry> AttachableProcesses();

// The process a "--attach" value means: a decimal number is an id (found in the list or not:
// attaching says why it cannot be), anything else an executable's file name, case-insensitive,
// ".exe" optional. Throws Exception when no process or more than one has that name; the
// message of none names lister, where the user finds the processes.
uint32_t FindAttachTarget(const std::vector<TProcessEntry>& processes, const std::string& idOrName,
                          std::string_view lister = "tarvix-cli processes");

// One process per line: the id right-aligned, the width ("32-bit"/"64-bit") and the name,
// then the window title where there is one, the titles aligned.
std::string FormatProcessList(const std::vector<TProcessEntry>& processes);

// A thread of an attached process as the attach's events show it.
struct TAttachedThread {
  uint32_t Id = 0;
  // Where the thread began, as the system reports it; 0 when unknown.
  TCodeAddress StartAddress = 0;
  // When it was created, in the system's units; 0 when unknown.
  uint64_t CreationTime = 0;
};

// The thread sampled in a run attached to a program: the one that began at the executable's
// entry point, else the oldest, else the first reported. 0 when there are none.
uint32_t ChooseMainThread(const std::vector<TAttachedThread>& threads, TCodeAddress entryPoint);
