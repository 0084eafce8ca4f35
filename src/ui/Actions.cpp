/*
 * Keeps the main window's commands in one constant table and derives from it the texts and keys
 * the user meets. Menu captions and the accelerator table read the same Key and Modifiers fields,
 * so a shortcut changed in the table changes in both. Lookup is by identifier, not by position, so
 * the rows need not follow the order of the enum. The Enabled and Checked columns are starting
 * values only: the table is constexpr, so later states have to be kept elsewhere.
 */
#include "ui/Actions.h"

#include <array>
#include <vector>

namespace {

// Converts the scoped enum to the plain int of TActionInfo::Image, which must also be able to hold
// kNoImage, -1, for actions without a picture.
constexpr int Img(TImage image) { return static_cast<int>(image); }

// clang-format off
constexpr std::array kActions{
  TActionInfo{ACLoadProject, "ACLoadProject", "File", "Load Profiling Project...", Img(TImage::Open), VK_F11, kCtrl, true, false, false},
  TActionInfo{ACSaveProject, "ACSaveProject", "File", "Save Profiling Project...", Img(TImage::Save), 'S', kCtrl, true, false, false},
  TActionInfo{ACLoadResults, "ACLoadResults", "File", "Load Profiling Results...", Img(TImage::OpenBlue), 0, 0, true, false, false},
  TActionInfo{ACSaveResults, "ACSaveResults", "File", "Save Profiling Results...", Img(TImage::SaveBlue), 0, 0, true, false, false},
  TActionInfo{ACExit, "ACExit", "File", "Exit", kNoImage, VK_F4, kAlt, true, false, false},
  TActionInfo{ACAbout, "ACAbout", "File", "About...", kNoImage, 0, 0, true, false, false},
  TActionInfo{ACHelp, "ACHelp", "File", "Help", Img(TImage::HelpHint), VK_F1, 0, true, false, false},
  TActionInfo{ACStart, "ACStart", "Profiling", "Start Profiling", Img(TImage::Play), VK_F9, 0, true, false, false},
  TActionInfo{ACAttachToProcess, "ACAttachToProcess", "Profiling", "Attach to Process...", kNoImage, 0, 0, false, false, false},
  // Num Lock (key code 144), not the Pause key.
  TActionInfo{ACPause, "ACPause", "Profiling", "Pause Profiling", Img(TImage::Pause), VK_NUMLOCK, 0, false, false, false},
  TActionInfo{ACStop, "ACStop", "Profiling", "Stop Profiling", Img(TImage::Stop), VK_F2, kCtrl, false, false, false},
  TActionInfo{ACCloseResultsTab, "ACCloseResultsTab", "Results", "Close Results", Img(TImage::Cancel), VK_F4, kCtrl, true, false, false},
  TActionInfo{ACCloseAllResults, "ACCloseAllResults", "Results", "Close All Results", kNoImage, VK_F4, kShift | kCtrl, true, false, false},
  TActionInfo{ACMergeResults, "ACMergeResults", "Results", "Merge Results...", Img(TImage::Compile1), 0, 0, true, false, false},
  TActionInfo{ACShowBars, "ACShowBars", "Options", "Show Ratio Bars", Img(TImage::BarChart), 0, 0, true, true, true},
  TActionInfo{ACShowSource, "ACShowSource", "Options", "Show Source Location", Img(TImage::LineHighlight), 0, 0, true, true, true},
  TActionInfo{ACShowCallers, "ACShowCallers", "Options", "Show Callers", Img(TImage::Tree), 0, 0, true, true, false},
  TActionInfo{ACGlobalCustomPaths, "ACGlobalCustomPaths", "Options", "Global Source Files Search Paths...", kNoImage, 0, 0, true, false, false},
  TActionInfo{ACAutominimizeWhenProfiling, "ACAutominimizeWhenProfiling", "Options", "Auto-minimize to tray when profiling", kNoImage, 0, 0, true, true, false},
  TActionInfo{ACKeepOnlyOneResult, "ACKeepOnlyOneResult", "Options", "Keep only one Results page", kNoImage, 0, 0, true, true, false},
  TActionInfo{ACShowLineNumbersInSource, "ACShowLineNumbersInSource", "Options", "Show line numbers in source view", kNoImage, 0, 0, true, true, false},
  TActionInfo{ACCompileMapToZJDBG, "ACCompileMapToZJDBG", "Tools", "Compile MAP file to ZJDBG...", kNoImage, 0, 0, true, false, false},
  TActionInfo{ACCompileEmbedMapAsZJDBG, "ACCompileEmbedMapAsZJDBG", "Tools", "Compile and embed MAP file as ZJDBG...", Img(TImage::Compile2), VK_F9, kCtrl, true, false, false},
  TActionInfo{ACCompileMapToJDBG, "ACCompileMapToJDBG", "Tools", "Compile MAP file to JDBG...", kNoImage, 0, 0, true, false, false},
  TActionInfo{ACCompileEmbedMapAsJDBG, "ACCompileEmbedMapAsJDBG", "Tools", "Compile and embed MAP file as JDBG...", kNoImage, 0, 0, true, false, false},
  TActionInfo{ACCalculator, "ACCalculator", "Tools", "Calculator...", Img(TImage::Calculator), 'C', kAlt, true, false, false},
  TActionInfo{ACStdCut, "ACStdCut", "Standard", "Cut", Img(TImage::Cut), 0, 0, true, false, false},
  TActionInfo{ACStdCopy, "ACStdCopy", "Standard", "Copy", Img(TImage::Copy), 0, 0, true, false, false},
  TActionInfo{ACStdPaste, "ACStdPaste", "Standard", "Paste", Img(TImage::Paste), 0, 0, true, false, false},
  TActionInfo{ACStdUndo, "ACStdUndo", "Standard", "Undo", Img(TImage::Undo), 0, 0, true, false, false},
  TActionInfo{ACExportResults, "ACExportResults", "File", "Export Profiling Results...", kNoImage, 0, 0, false, false, false},
  TActionInfo{ACViewHotSpots, "ACViewHotSpots", "Results", "Hot Spots", kNoImage, '1', kCtrl, false, false, false},
  TActionInfo{ACViewCallTree, "ACViewCallTree", "Results", "Call Tree", kNoImage, '2', kCtrl, false, false, false},
  TActionInfo{ACViewFlameGraph, "ACViewFlameGraph", "Results", "Flame Graph", kNoImage, '3', kCtrl, false, false, false},
  TActionInfo{ACFlameRootAtTop, "ACFlameRootAtTop", "Options", "Flame Graph Root at Top", kNoImage, 0, 0, true, true, false},
  TActionInfo{ACCompareWith, "ACCompareWith", "Results", "Compare With...", kNoImage, 0, 0, false, false, false},
};
// clang-format on

std::string KeyName(WORD key) {
  // The function key codes are consecutive, so the distance from VK_F1 gives the number: VK_F11 is
  // 10 above it and becomes "F11".
  if (key >= VK_F1 && key <= VK_F24) return "F" + std::to_string(key - VK_F1 + 1);
  if (key == VK_NUMLOCK) return "Num Lock";
  // The virtual key codes of letters and digits equal their upper-case ASCII codes, so 'S' becomes
  // "S" and '1' becomes "1". A key of another kind added to the table, such as an arrow, needs a
  // branch of its own above.
  return std::string(1, static_cast<char>(key));
}

}  // namespace

// The span refers to the static table, so it and the pointers FindAction returns stay valid while
// the program runs.
std::span<const TActionInfo> ActionTable() { return kActions; }

// Searches the table from its start. An identifier that is no action, such as MIWebsite or one of
// the recent projects, gives null, so callers handling any menu command must check for it.
const TActionInfo* FindAction(int id) {
  for (const TActionInfo& action : kActions)
    if (action.Id == id) return &action;
  return nullptr;
}

// The order of the modifiers is fixed here, whatever the order in the table: kShift | kCtrl with
// VK_F4 gives "Shift+Ctrl+F4". Modifiers without a key give no text.
std::string ShortcutText(const TActionInfo& action) {
  if (action.Key == 0) return {};
  std::string text;
  if (action.Modifiers & kShift) text += "Shift+";
  if (action.Modifiers & kCtrl) text += "Ctrl+";
  if (action.Modifiers & kAlt) text += "Alt+";
  return text + KeyName(action.Key);
}

std::string MenuText(const TActionInfo& action) {
  std::string shortcut = ShortcutText(action);
  // The tab makes a Windows menu set the shortcut in a column of its own: "Exit", a tab, then
  // "Alt+F4".
  return shortcut.empty() ? std::string(action.Caption) : std::string(action.Caption) + "\t" + shortcut;
}

// Collects the actions that have a key and hands them to the system in one table. Actions that
// start disabled, such as ACPause, are included as well, so whoever handles the command must
// consider its current state.
HACCEL CreateActionAccelerators() {
  std::vector<ACCEL> table;
  for (const TActionInfo& action : kActions)
    if (action.Key != 0) table.push_back(ACCEL{static_cast<BYTE>(FVIRTKEY | action.Modifiers), action.Key,
                                               static_cast<WORD>(action.Id)});
  return CreateAcceleratorTableW(table.data(), static_cast<int>(table.size()));
}
