// A small run for the results page's tests (105 samples):
//   prog.exe   MyUnit          TFoo.Bar   line 10: 40 (callers Prog.Main 25, Other.Run 5)
//                                          line 12: 20 (Prog.Main 20)
//                              TFoo.Baz   line 30: 10 (Prog.Main 10)
//              Other           Go         line 5:  10 (Other.Run 10)
//              System.Classes  TList.Add  line 100: 5
//   app.exe    no units: 3;  user32.dll  no units: 12;  mylib.dll  LibUnit Fn line 1: 5
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ResultsModelSupport.h"
#include "resultspage/ResultsTree.h"

inline TAddrLocationInfo At(const char* module, const char* unit, const char* proc = "???", int32_t line = 0) {
  return {module, unit, proc, std::string(unit) + ".pas", line};
}

inline void FillPageRun(TProfilingData& data) {
  AddEntry(data, At("prog.exe", "MyUnit", "TFoo.Bar", 10), 40, {{0x00401000, 25}, {0x00402000, 5}});
  AddEntry(data, At("prog.exe", "MyUnit", "TFoo.Bar", 12), 20, {{0x00401000, 20}});
  AddEntry(data, At("prog.exe", "MyUnit", "TFoo.Baz", 30), 10, {{0x00401000, 10}});
  AddEntry(data, At("prog.exe", "Other", "Go", 5), 10, {{0x00402000, 10}});
  AddEntry(data, At("prog.exe", "System.Classes", "TList.Add", 100), 5);
  AddEntry(data, At("app.exe", "???"), 3);
  AddEntry(data, At("user32.dll", "???"), 12);
  AddEntry(data, At("mylib.dll", "LibUnit", "Fn", 1), 5);
  AddCaller(data, "00401000", At("prog.exe", "Prog", "Main", 20));
  AddCaller(data, "00402000", At("prog.exe", "Other", "Run", 8));
}

// "caption:samples" of each node of a level, in order.
inline std::string Level(const TResultsNodes& nodes) {
  std::string text;
  for (const auto& node : nodes) {
    if (!text.empty()) text += ' ';
    text += node->Caption() + ":" + std::to_string(node->Tag());
  }
  return text;
}

inline std::string Children(const TResultsNode& node) {
  std::string text;
  for (int i = 0; i < node.ChildCount(); ++i) {
    if (!text.empty()) text += ' ';
    text += node.Child(i)->Caption() + ":" + std::to_string(node.Child(i)->Tag());
  }
  return text;
}

// The top-level node of that caption; fails the test when there is none.
inline TResultsNode& TopNamed(const TResultsTree& tree, const std::string& caption) {
  for (const auto& node : tree.TopNodes())
    if (node->Caption() == caption) return *node;
  ADD_FAILURE() << "no top-level node " << caption;
  throw std::runtime_error("no node " + caption);
}

inline TResultsNode& ChildNamed(const TResultsNode& parent, const std::string& caption) {
  for (int i = 0; i < parent.ChildCount(); ++i)
    if (parent.Child(i)->Caption() == caption) return *parent.Child(i);
  ADD_FAILURE() << "no child " << caption << " under " << parent.Caption();
  throw std::runtime_error("no node " + caption);
}
