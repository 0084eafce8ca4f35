// The main window's actions: every menu item, toolbar button and shortcut runs one of them,
// and shows its caption, image, shortcut, enabled and checked states.
#pragma once

#include <windows.h>

#include <span>
#include <string>

#include "ui/Images.h"

// Command identifiers; the menu items, buttons and accelerators send them as WM_COMMAND.
enum TActionId : int {
  ACLoadProject = 1001,
  ACSaveProject,
  ACLoadResults,
  ACSaveResults,
  ACExit,
  ACAbout,
  ACHelp,
  ACStart,
  ACAttachToProcess,
  ACPause,
  ACStop,
  ACCloseResultsTab,
  ACCloseAllResults,
  ACMergeResults,
  ACShowBars,
  ACShowSource,
  ACShowCallers,
  ACGlobalCustomPaths,
  ACAutominimizeWhenProfiling,
  ACKeepOnlyOneResult,
  ACShowLineNumbersInSource,
  ACCompileMapToZJDBG,
  ACCompileEmbedMapAsZJDBG,
  ACCompileMapToJDBG,
  ACCompileEmbedMapAsJDBG,
  ACCalculator,
  ACStdCut,
  ACStdCopy,
  ACStdPaste,
  ACStdUndo,
  ACExportResults,
  ACViewHotSpots,
  ACViewCallTree,
  ACViewFlameGraph,
  ACFlameRootAtTop,
  ACCompareWith,
  // Menu items that are no action.
  MIWebsite = 1101,
  MIClearRecent,
  MIRemoveObsoleteRecent,
  MIRecentFirst = 1200,  // the recent projects, one id each
  MIRecentLast = MIRecentFirst + 99,
  MIPageFirst = 1300,  // the tabs menu's pages, page 0 first
  MIPageLast = MIPageFirst + 999,
};

inline constexpr int kNoImage = -1;
// Accelerator modifiers as the system's accelerator tables give them.
inline constexpr BYTE kCtrl = FCONTROL;
inline constexpr BYTE kShift = FSHIFT;
inline constexpr BYTE kAlt = FALT;

struct TActionInfo {
  TActionId Id;
  const char* Name;
  const char* Category;
  const char* Caption;
  int Image;  // TImage index, or kNoImage
  WORD Key;   // virtual key; 0 for no shortcut
  BYTE Modifiers;
  bool Enabled;    // initially
  bool Checkable;  // shown as a checked menu command
  bool Checked;    // initially
};

std::span<const TActionInfo> ActionTable();
const TActionInfo* FindAction(int id);
// "Ctrl+F11", "Shift+Ctrl+F4", "Num Lock"; empty without a shortcut.
std::string ShortcutText(const TActionInfo& action);
// The menu item's text: the caption, then a tab and the shortcut when there is one.
std::string MenuText(const TActionInfo& action);
// The accelerators of every action with a shortcut; the caller destroys it.
HACCEL CreateActionAccelerators();
