// The system's file and folder dialogs behind one small interface, so the windows' tests can
// answer them without a person.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

struct TFileDialogRequest {
  std::string Title;          // empty: the system's
  std::string Filter;         // "Executables (*.exe)|*.exe", pairs of caption and patterns
  std::string DefaultExtension;  // without the dot; empty for none
  std::string InitialDir;
  std::string FileName;       // proposed file
};

class TFileDialogs {
 public:
  virtual ~TFileDialogs() = default;
  // The chosen file's full name; nothing when the user cancels.
  virtual std::optional<std::string> Open(HWND owner, const TFileDialogRequest& request) = 0;
  virtual std::optional<std::string> Save(HWND owner, const TFileDialogRequest& request) = 0;
  // Several files at once, in the dialog's order; none when the user cancels.
  virtual std::vector<std::string> OpenMany(HWND owner, const TFileDialogRequest& request) {
    std::optional<std::string> one = Open(owner, request);
    return one ? std::vector<std::string>{*one} : std::vector<std::string>{};
  }
  // A directory browser rooted at the drives, directories only, with an edit box.
  virtual std::optional<std::string> BrowseFolder(HWND owner, const std::string& title,
                                                  const std::string& initial) = 0;
};

// The system's dialogs.
TFileDialogs& SystemFileDialogs();
