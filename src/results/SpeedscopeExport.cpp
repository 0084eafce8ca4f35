/*
 * Writes call stacks as speedscope JSON in two passes. The first goes over the samples, turns each
 * counted stack into an array of frame numbers under its thread, and adds a frame to the shared
 * table when it is first met. The second wraps each thread's arrays in a profile. The document is
 * joined only after the first pass, because the frame table stands before the profiles yet is
 * complete only when the last sample has been seen.
 */
#include <map>
#include <utility>

#include "foundation/StrUtils.h"
#include "results/StackExports.h"
#include "results/StackExportsSupport.h"

std::string SpeedscopeJson(const TCallStacks& stacks, const TStackFilter& filter, const std::string& name) {
  std::string frames;
  std::map<std::pair<std::string, std::string>, size_t> frameIndex;  // by (name, file)
  // Remembers the output number of each stack frame, -1 until it is needed, so that its name is
  // built once.
  std::vector<int64_t> indexOf(stacks.Frames.size(), -1);
  // The map's size before insertion is the next free number, matching the position in the frames
  // text. The line is not part of the key, so frames of equal name and file share the entry and
  // line of the first one.
  auto intern = [&](const std::string& frameName, const std::string& file, int32_t line) {
    auto [at, made] = frameIndex.try_emplace({frameName, file}, frameIndex.size());
    if (made) {
      frames += frames.empty() ? "\n    {\"name\": " : ",\n    {\"name\": ";
      PutJsonString(frames, frameName);
      if (!file.empty()) {
        frames += ", \"file\": ";
        PutJsonString(frames, file);
      }
      if (line > 0) frames += ", \"line\": " + std::to_string(line);
      frames += "}";
    }
    return at->second;
  };

  struct TProfile {
    std::string Samples;
    int64_t Count = 0;
  };
  std::vector<TProfile> profiles(stacks.Threads.size());
  std::vector<uint32_t> leafFirst;
  for (const TCallStacks::TSample& sample : stacks.Samples) {
    if (!CountedStack(stacks, sample, filter, leafFirst)) continue;
    TProfile& profile = profiles[sample.Thread];
    profile.Samples += profile.Count++ == 0 ? "\n      [" : ",\n      [";
    bool first = true;
    // Speedscope wants the root first, so the stack is walked backwards: leaf-first 7, 3, 1 is
    // written in the order 1, 3, 7.
    for (auto frame = leafFirst.rbegin(); frame != leafFirst.rend(); ++frame) {
      if (indexOf[*frame] < 0) {
        const TCallStacks::TFrame& f = stacks.Frames[*frame];
        indexOf[*frame] = static_cast<int64_t>(
            intern(StackFrameName(f, filter.Lines), FrameSource(f), filter.Lines ? f.Location.Line : 0));
      }
      if (!first) profile.Samples += ',';
      profile.Samples += std::to_string(indexOf[*frame]);
      first = false;
    }
    // Placed after the leaf, as if the leaf had called it. For an empty stack it is the sole
    // element and takes no comma.
    if (IsWaiting(sample)) {
      if (!first) profile.Samples += ',';
      profile.Samples += std::to_string(intern(kWaitingFrame, "", 0));
    }
    profile.Samples += ']';
  }

  std::string json = "{\n  \"$schema\": \"https://www.speedscope.app/file-format-schema.json\",\n  \"name\": ";
  PutJsonString(json, name);
  json += ",\n  \"exporter\": \"Tarvix\",\n  \"activeProfileIndex\": 0,\n  \"shared\": {\"frames\": [" + frames +
          "\n  ]},\n  \"profiles\": [";
  bool firstProfile = true;
  for (size_t thread = 0; thread < profiles.size(); ++thread) {
    const TProfile& profile = profiles[thread];
    if (profile.Count == 0) continue;
    json += firstProfile ? "\n    {" : ",\n    {";
    firstProfile = false;
    json += "\"type\": \"sampled\", \"name\": ";
    PutJsonString(json, ThreadTitle(stacks.Threads[thread]));
    // The end value must equal the sum of the weights: three samples give 3 and the weights 1,1,1.
    json += ", \"unit\": \"none\", \"startValue\": 0, \"endValue\": " + std::to_string(profile.Count) +
            ",\n     \"samples\": [" + profile.Samples + "\n     ],\n     \"weights\": [";
    for (int64_t i = 0; i < profile.Count; ++i) json += i == 0 ? "1" : ",1";
    json += "]}";
  }
  json += "\n  ]\n}\n";
  return json;
}
