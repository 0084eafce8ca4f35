/*
 * Turns the samples a filter counts into callgrind text with line positions and one event,
 * Samples. Frames are first interned as functions by file and name. Then each counted stack is
 * walked from its leaf outwards, charging the leaf's own line and, for the callers, the line of
 * the call. Function ids are positions in one list that the frame table, the recursion guard and
 * the call keys share, so interning has to end before the walk begins.
 */
#include <algorithm>
#include <map>
#include <utility>

#include "results/StackExports.h"
#include "results/StackExportsSupport.h"

namespace {

struct TFunction {
  std::string File, Name;
  uint32_t FileId = 0;
  int32_t FirstLine = 0;  // its lowest known line: where calls to it go
  std::map<int32_t, int64_t> Self;
  std::map<std::pair<int32_t, uint32_t>, int64_t> Calls;  // (line of the call, callee)
};

// A name on one line of the file, as UTF-8.
std::string OneLine(std::string_view text) {
  std::string line = ValidUtf8(text);
  for (char& c : line)
    if (c == '\n' || c == '\r') c = '_';
  return line;
}

// Frames of one procedure on different lines share an entry, since the key leaves the line out.
class TFunctions {
 public:
  uint32_t Intern(const std::string& file, const std::string& name, int32_t line) {
    auto [at, made] = byKey_.try_emplace({file, name}, static_cast<uint32_t>(list_.size()));
    if (made) {
      // The size is read before the insertion, so the first file gets id 1; TNames subtracts that
      // 1 again.
      auto [fileAt, _] = files_.try_emplace(file, static_cast<uint32_t>(files_.size() + 1));
      list_.push_back({OneLine(file), OneLine(name), fileAt->second, 0, {}, {}});
    }
    TFunction& function = list_[at->second];
    if (line > 0 && (function.FirstLine == 0 || line < function.FirstLine)) function.FirstLine = line;
    return at->second;
  }
  std::vector<TFunction>& List() { return list_; }

 private:
  std::map<std::pair<std::string, std::string>, uint32_t> byKey_;
  std::map<std::string, uint32_t> files_;
  std::vector<TFunction> list_;
};

// Name compression: "(id) name" the first time, "(id)" after; a name then never needs to
// avoid starting with "(" and a digit.
class TNames {
 public:
  // The function count is also enough for file ids, as each file came in with at least one
  // function.
  explicit TNames(size_t count) : written_(count) {}
  std::string operator()(uint32_t id, const std::string& name) {
    std::string text = "(" + std::to_string(id) + ")";
    if (!written_[id - 1]) text += " " + name;
    written_[id - 1] = true;
    return text;
  }

 private:
  std::vector<bool> written_;
};

}  // namespace

std::string CallgrindProfile(const TCallStacks& stacks, const TStackFilter& filter) {
  TFunctions functions;
  std::vector<uint32_t> functionOf;
  functionOf.reserve(stacks.Frames.size());
  for (const TCallStacks::TFrame& frame : stacks.Frames) {
    std::string file = FrameSource(frame);
    functionOf.push_back(functions.Intern(file.empty() ? std::string(kUnknownName) : file,
                                          StackFrameName(frame, false), frame.Location.Line));
  }
  // Interned before seenIn is sized from the list; added later, its id would index past the end.
  const uint32_t waitingFunction = functions.Intern(std::string(kUnknownName), kWaitingFrame, 0);
  std::vector<TFunction>& list = functions.List();

  int64_t total = 0;
  std::vector<uint32_t> leafFirst;
  std::vector<std::pair<uint32_t, int32_t>> rootFirst;  // (function, line)
  // Starts at -1 because the first sample is number 0.
  std::vector<int64_t> seenIn(list.size(), -1);         // the last sample that met the function
  for (const TCallStacks::TSample& sample : stacks.Samples) {
    if (!CountedStack(stacks, sample, filter, leafFirst)) continue;
    rootFirst.clear();
    for (auto frame = leafFirst.rbegin(); frame != leafFirst.rend(); ++frame)
      rootFirst.emplace_back(functionOf[*frame], std::max(stacks.Frames[*frame].Location.Line, 0));
    if (IsWaiting(sample)) rootFirst.emplace_back(waitingFunction, 0);
    // Leaves before total grows, so the summary equals the sum of the Self counts.
    if (rootFirst.empty()) continue;
    // From the leaf up, so that the first activation met is the innermost.
    for (size_t i = rootFirst.size(); i-- > 0;) {
      auto [function, line] = rootFirst[i];
      // Counts a recursive function once per sample, with total as the sample's number. For A
      // calling B calling A, the inner A gets Self, B gets the call to A, and the outer A is
      // skipped.
      if (seenIn[function] == total) continue;
      seenIn[function] = total;
      if (i + 1 == rootFirst.size())
        ++list[function].Self[line];
      else
        ++list[function].Calls[{line, rootFirst[i + 1].first}];
    }
    ++total;
  }

  std::string text = "# callgrind format\nversion: 1\ncreator: Tarvix\npositions: line\nevents: Samples\n";
  text += "summary: " + std::to_string(total) + "\n\n";
  TNames fileName(list.size()), functionName(list.size());
  for (uint32_t id = 0; id < list.size(); ++id) {
    const TFunction& function = list[id];
    if (function.Self.empty() && function.Calls.empty()) continue;
    text += "fl=" + fileName(function.FileId, function.File) + "\n";
    text += "fn=" + functionName(id + 1, function.Name) + "\n";
    for (auto [line, samples] : function.Self) text += std::to_string(line) + " " + std::to_string(samples) + "\n";
    for (const auto& [call, samples] : function.Calls) {
      const TFunction& callee = list[call.second];
      text += "cfl=" + fileName(callee.FileId, callee.File) + "\n";
      text += "cfn=" + functionName(call.second + 1, callee.Name) + "\n";
      // Samples don't tell how often a call was made, so the count is a fixed 1; the next line
      // carries the samples through the call.
      text += "calls=1 " + std::to_string(callee.FirstLine) + "\n";
      text += std::to_string(call.first) + " " + std::to_string(samples) + "\n";
    }
    text += "\n";
  }
  return text;
}
