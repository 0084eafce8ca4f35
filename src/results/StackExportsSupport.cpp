/*
 * Picks the samples an export counts and prepares the texts it writes. Placeholder names are
 * treated as missing, and text passes through a UTF-8 repair before it is quoted for JSON.
 */
#include "results/StackExportsSupport.h"

#include "foundation/StrUtils.h"
#include "foundation/TextConv.h"

bool CountedStack(const TCallStacks& stacks, const TCallStacks::TSample& sample, const TStackFilter& filter,
                  std::vector<uint32_t>& leafFirst) {
  // A rejected sample returns before leafFirst is touched, so callers must check the result before
  // using it.
  if (filter.Thread && sample.Thread != *filter.Thread) return false;
  if (IsWaiting(sample) && filter.RunningOnly) return false;
  stacks.StackOf(sample.Node, leafFirst);
  return true;
}

namespace {

bool Known(const std::string& name) { return !name.empty() && name != kUnknownName && name != "n/a"; }

}  // namespace

bool HasProcedureName(const TCallStacks::TFrame& frame) {
  return Known(frame.Location.Unit) && Known(frame.Location.Proc);
}

std::string FrameSource(const TCallStacks::TFrame& frame) {
  return Known(frame.Location.Source) ? frame.Location.Source : std::string();
}

std::string ValidUtf8(std::string_view text) {
  // Valid text is copied unchanged; only other text takes the detour through UTF-16.
  return IsValidUtf8(text) ? std::string(text) : Utf16ToUtf8(Utf8ToUtf16(text));
}

std::string ThreadTitle(const TCallStacks::TThread& thread) {
  return thread.Name.empty() ? "Thread " + std::to_string(thread.Id) : thread.Name;
}

void PutJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (char c : ValidUtf8(text)) {
    // Where char is signed, bytes from 0x80 up are negative and would wrongly count as control
    // characters.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u" + IntToHex(byte, 4);
    } else {
      out += c;
    }
  }
  out += '"';
}
