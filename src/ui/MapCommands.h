// The Tools menu's four MAP commands: the MAP file asked for, compiled into JDBG data (see
// debuginfo/MapCompilation.h) and the outcome shown as an error or information message.
#pragma once

#include <windows.h>

#include <string>

class TFileDialogs;

inline constexpr const char* kMapFileDialogTitle = "Select MAP file to convert to Z/JDBG";
inline constexpr const char* kMapFileDialogFilter = "MAP files (*.map)|*.map|All files (*.*)|*.*";

// Asks for the MAP file, proposing the application's own (its name with ".map") in its folder
// when that file exists, then compiles it for the executable of the same name. False when the
// dialog was cancelled and nothing happened; otherwise the caller refreshes the debug
// information status of the application.
bool CompileMapCommand(HWND owner, TFileDialogs& dialogs, const std::string& applicationFileName, bool compressed,
                       bool embed);
