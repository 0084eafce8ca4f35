#include "project/CompilerPaths.h"

#include <array>

#include "foundation/StrUtils.h"
#include "project/Registry.h"

namespace {

struct TCompilerChoice {
  const char* Caption;
  const char* Key;
};

constexpr std::array<TCompilerChoice, kCompilerChoiceCount> kChoices = {{
    {"Use Delphi XE4 search/browse paths", "Software\\Embarcadero\\BDS\\11.0"},
    {"Use Delphi XE3 search/browse paths", "Software\\Embarcadero\\BDS\\10.0"},
    {"Use Delphi XE2 search/browse paths", "Software\\Embarcadero\\BDS\\9.0"},
    {"Use Delphi XE search/browse paths", "Software\\Embarcadero\\BDS\\8.0"},
    {"Use Delphi 2010 search/browse paths", "Software\\CodeGear\\BDS\\7.0"},
    {"Use Delphi 2009 search/browse paths", "Software\\CodeGear\\BDS\\6.0"},
    {"Use Delphi 2007 search/browse paths", "Software\\Borland\\BDS\\5.0"},
    {"Use Delphi 2006 search/browse paths", "Software\\Borland\\BDS\\4.0"},
    {"Use Delphi 2005 search/browse paths", "Software\\Borland\\BDS\\3.0"},
    {"Use Delphi 7 search/browse paths", "Software\\Borland\\Delphi\\7.0"},
    {"Use Delphi 6 search/browse paths", "Software\\Borland\\Delphi\\6.0"},
    {"Use Delphi 5 search/browse paths", "Software\\Borland\\Delphi\\5.0"},
    {"Use custom paths only", ""},
}};

}  // namespace

const std::vector<std::string>& CompilerChoiceCaptions() {
  static const std::vector<std::string> captions = [] {
    std::vector<std::string> out;
    for (const TCompilerChoice& choice : kChoices) out.emplace_back(choice.Caption);
    return out;
  }();
  return captions;
}

std::string_view CompilerChoiceCaption(int choice) {
  if (choice < 0 || choice >= kCompilerChoiceCount) return {};
  return kChoices[static_cast<size_t>(choice)].Caption;
}

int CompilerChoiceOfCaption(std::string_view text) {
  for (int i = 0; i < kCompilerChoiceCount; ++i)
    if (SameText(kChoices[static_cast<size_t>(i)].Caption, text)) return i;
  return -1;
}

std::string CompilerRegistryKey(int choice) {
  if (choice < 0 || choice >= kCompilerChoiceCount) choice = 0;
  return kChoices[static_cast<size_t>(choice)].Key;
}

TCompilerPaths ReadCompilerPaths(TRegistry& registry, const std::string& key) {
  std::string library = key + "\\Library";
  return {registry.ReadString(key, "RootDir").value_or(""),
          registry.ReadString(library, "Search Path").value_or(""),
          registry.ReadString(library, "Browsing Path").value_or("")};
}
