// What the stack exports share: the samples a filter counts and the texts of their frames.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "results/CallTree.h"

// Whether the filter counts the sample; if so, its frame numbers, leaf first.
bool CountedStack(const TCallStacks& stacks, const TCallStacks::TSample& sample, const TStackFilter& filter,
                  std::vector<uint32_t>& leafFirst);
inline bool IsWaiting(const TCallStacks::TSample& sample) { return (sample.Flags & TCallStacks::kWaiting) != 0; }

// Whether debug information named the frame's unit and procedure, so that StackFrameName
// gives "Unit.Procedure".
bool HasProcedureName(const TCallStacks::TFrame& frame);
// The frame's source file, or empty when debug information did not name one.
std::string FrameSource(const TCallStacks::TFrame& frame);

// The text with each invalid UTF-8 byte as U+FFFD, since every format read here is UTF-8.
std::string ValidUtf8(std::string_view text);
// Appends a JSON string: UTF-8, with quotes, backslashes and control characters escaped.
void PutJsonString(std::string& out, std::string_view text);

// "Thread <id>" for a thread without a name.
std::string ThreadTitle(const TCallStacks::TThread& thread);
