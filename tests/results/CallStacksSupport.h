// Small call stacks for the tests of the views over them, written as paths of names.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "results/CallStacks.h"

// Each path: "Unit.Procedure" frames from the outermost caller down, and how many samples
// of one thread end there.
using TStackPaths = std::vector<std::pair<std::vector<std::string>, int>>;

inline TCallStacks StacksOf(const TStackPaths& paths) {
  TCallStacks stacks;
  std::vector<std::string> names;
  auto frameOf = [&](const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return static_cast<uint32_t>(i);
    names.push_back(name);
    const size_t dot = name.find('.');
    TAddrLocationInfo at{"App.exe", name.substr(0, dot), name.substr(dot + 1), "App.dpr", 1};
    stacks.Frames.push_back({0x401000 + 0x100 * names.size(), at});
    return static_cast<uint32_t>(names.size() - 1);
  };
  stacks.Threads = {{100, "Main"}};
  for (const auto& path : paths) {
    std::vector<uint32_t> leafFirst;
    for (auto name = path.first.rbegin(); name != path.first.rend(); ++name) leafFirst.push_back(frameOf(*name));
    const uint32_t node = *stacks.InternStack(leafFirst);
    for (int i = 0; i < path.second; ++i) stacks.Samples.push_back({node, 0, 0});
  }
  return stacks;
}

// 40 samples. Main and ProcessBlock have 1 Self each (2.5 %), CrunchNumbers 2 (5 % exactly)
// under which Move has 20; Log and LoadFile are smaller branches.
inline TCallStacks CrunchingProgram() {
  return StacksOf({{{"App.Main"}, 1},
                   {{"App.Main", "App.ProcessBlock"}, 1},
                   {{"App.Main", "App.ProcessBlock", "App.CrunchNumbers"}, 2},
                   {{"App.Main", "App.ProcessBlock", "App.CrunchNumbers", "System.Move"}, 20},
                   {{"App.Main", "App.ProcessBlock", "App.Log"}, 6},
                   {{"App.Main", "App.LoadFile"}, 10}});
}
