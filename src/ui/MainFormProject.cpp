// The main window's projects and stored settings: project files, the recent-projects menus,
// the preferences and placement in the registry, the source search paths.
#include <windows.h>
#include <commctrl.h>
#include <shlwapi.h>

#include "foundation/Exceptions.h"
#include "foundation/FileSystem.h"
#include "foundation/Messages.h"
#include "foundation/Win32Text.h"
#include "project/Environment.h"
#include "project/ProjectFile.h"
#include "ui/Controls.h"
#include "ui/MainForm.h"
#include "ui/PathsDialog.h"

namespace {

// Recent-project captions wider than this are shortened by eliding leading directories.
constexpr int kRecentCaptionWidth = 250;

// PathCompactPathW edits its text in place and expects a buffer of at least MAX_PATH characters,
// hence the padding added to the name. The width is measured with the font selected into the DC,
// so the GUI font goes in first.
std::string ElidedCaption(HWND window, const std::string& fileName) {
  std::wstring text = ToWide(fileName);
  text.resize(text.size() + MAX_PATH, L'\0');
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  PathCompactPathW(dc, text.data(), static_cast<UINT>(Scaled(kRecentCaptionWidth)));
  // The DC gets its own font back before it is released; a DC should not be given back with a
  // foreign object selected.
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  // Going through c_str() stops at the first null and so drops the padding; passing the whole
  // string would carry the trailing nulls into the caption.
  return FromWide(text.c_str());
}

// "&" in a file name is no mnemonic.
std::wstring MenuCaption(const std::string& text) {
  // Each "&" is doubled, which a menu draws as one: "R&D.txp" becomes "R&&D.txp" and shows as
  // "R&D.txp". Undoubled, it would vanish and underline the D.
  std::wstring result;
  for (wchar_t c : ToWide(text)) {
    if (c == L'&') result.push_back(L'&');
    result.push_back(c);
  }
  return result;
}

// Size of the primary monitor in pixels. Placement is both read and written with it, so the two
// calls must go on using the same measure.
TScreenSize ScreenSize() { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

}  // namespace

// ---- projects

void TMainForm::SetProjectCaption() {
  SetControlText(handle_, std::string(kCaption) + " - " + ExtractFileName(projectFileName_));
}

// Loads into a copy of the page's settings and touches the window's own state after the file has
// been read, so a failed load can simply return false. An exception other than EProjectFileError
// passes through to the caller.
bool TMainForm::LoadProject(const std::string& fileName) {
  TProjectSettings settings = projectPage_->Settings();
  int version = 0;
  try {
    version = LoadProjectFile(fileName, settings);
  } catch (const EProjectFileError& e) {
    // Nothing changes: not the page, the caption, the project's name nor the recent list.
    ShowErrorMessage(e.Message());
    return false;
  }
  projectFileName_ = fileName;
  projectVersion_ = version;
  SetProjectCaption();
  AddRecentProject(fileName);
  projectPage_->SetSettings(settings);
  // Tab 0 is the project page; ClosePageAt refuses to close it, so the index holds whatever else
  // is open.
  ActivatePage(0);
  return true;
}

void TMainForm::ACLoadProjectExecute() {
  TFileDialogRequest request;
  request.Filter = kProjectFilter;
  request.DefaultExtension = "txp";
  if (!projectFileName_.empty()) request.InitialDir = ExtractFilePath(projectFileName_);
  std::optional<std::string> chosen = dialogs_->Open(handle_, request);
  if (chosen) LoadProject(*chosen);
}

void TMainForm::ACSaveProjectExecute() {
  TFileDialogRequest request;
  request.Filter = kProjectFilter;
  request.DefaultExtension = "txp";
  if (!projectFileName_.empty()) {
    request.InitialDir = ExtractFilePath(projectFileName_);
    request.FileName = projectFileName_;
  } else {
    std::string application = projectPage_->Settings().FEProcess;
    if (!application.empty()) {
      request.InitialDir = ExtractFilePath(application);
      request.FileName = ChangeFileExt(application, ".txp");
    }
  }
  std::optional<std::string> chosen = dialogs_->Save(handle_, request);
  if (!chosen) return;
  try {
    // Saving comes before the recent list, the project's name and the caption change, so a failed
    // save leaves all three as they were.
    SaveProjectFile(*chosen, projectPage_->Settings());
  } catch (const Exception& e) {
    ShowErrorMessage(e.Message());
    return;
  }
  AddRecentProject(*chosen);
  projectFileName_ = *chosen;
  SetProjectCaption();
}

// The result says whether the argument was taken up; RunUnattended gives up when it is false. A
// results file counts as taken up even if its loading ends in an error message, since
// LoadResultsFiles reports that itself.
bool TMainForm::OpenFileArgument(const std::string& fileName) {
  TFileArgument argument = FileArgumentOf(fileName);
  switch (argument.Kind) {
    case TFileArgument::TKind::Project:
      return LoadProject(argument.FileName);
    case TFileArgument::TKind::Application: {
      // SetSettings takes the whole set, so the current settings are read first and just the
      // application is replaced; the other fields keep their values.
      TProjectSettings settings = projectPage_->Settings();
      settings.FEProcess = argument.FileName;
      projectPage_->SetSettings(settings);
      return true;
    }
    case TFileArgument::TKind::Results:
      // An unattended run profiles a project; results have nothing to run.
      if (silent_) return false;
      LoadResultsFiles({argument.FileName});
      return true;
    case TFileArgument::TKind::Nothing:
      return false;
  }
  return false;
}

uint32_t TMainForm::AffinityMaskFromChecks(std::string_view prefix) const {
  return projectPage_->AffinityMaskFromChecks(prefix);
}

void TMainForm::ApplyAffinityMask(std::string_view prefix, uint32_t mask) {
  projectPage_->ApplyAffinityMask(prefix, mask);
}

// ---- recent projects

void TMainForm::AddRecentProject(const std::string& fileName) {
  recent_.Add(fileName);
  RebuildRecentMenus();
}

// Empties both menus and fills them alike from the recent list. The item's id carries its place in
// the list: the third file gets MIRecentFirst + 2, so the menus must be rebuilt whenever the list
// changes.
void TMainForm::RebuildRecentMenus() {
  for (HMENU menu : {recentMenu_, recentDropDown_}) {
    // Either menu may be missing; the other is still rebuilt.
    if (menu == nullptr) continue;
    while (GetMenuItemCount(menu) > 0) DeleteMenu(menu, 0, MF_BYPOSITION);
    const std::vector<std::string>& files = recent_.Files();
    for (size_t i = 0; i < files.size(); ++i)
      AppendMenuW(menu, MF_STRING, MIRecentFirst + i, MenuCaption(ElidedCaption(handle_, files[i])).c_str());
    if (!files.empty()) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // With no files the separator is left out, and the two list commands stay visible but greyed.
    UINT state = files.empty() ? MF_GRAYED : MF_ENABLED;
    AppendMenuW(menu, MF_STRING | state, MIClearRecent, ToWide(TRecentProjects::kClearCaption).c_str());
    AppendMenuW(menu, MF_STRING | state, MIRemoveObsoleteRecent,
                ToWide(TRecentProjects::kRemoveObsoleteCaption).c_str());
  }
}

void TMainForm::OpenRecent(int index) {
  // An index outside the list is ignored. The negative test comes first because the cast would
  // turn -1 into a huge number.
  if (index < 0 || static_cast<size_t>(index) >= recent_.Files().size()) return;
  // Copied: loading moves the entry to the top of the list.
  std::string fileName = recent_.Files()[static_cast<size_t>(index)];
  LoadProject(fileName);
}

// ---- preferences and placement

TPreferences TMainForm::Preferences() const {
  // Gathers the choices from where they live, the actions' check marks and globalPaths_.
  // StorePreferences writes the result; RestorePreferences uses it as the starting values handed
  // to ReadPreferences.
  TPreferences preferences;
  preferences.ACShowCallers = ActionChecked(ACShowCallers);
  preferences.ACShowSource = ActionChecked(ACShowSource);
  preferences.ACKeepOnlyOneResult = ActionChecked(ACKeepOnlyOneResult);
  preferences.ACAutominimizeWhenProfiling = ActionChecked(ACAutominimizeWhenProfiling);
  preferences.ACShowLineNumbersInSource = ActionChecked(ACShowLineNumbersInSource);
  preferences.ACFlameRootAtTop = ActionChecked(ACFlameRootAtTop);
  preferences.EDGlobalPaths = globalPaths_;
  return preferences;
}

void TMainForm::RestorePreferences() {
  // StorePreferences writes nothing until this is set, so a window that closes before restoring
  // does not replace the stored settings with its initial ones.
  preferencesRestored_ = true;
  TPreferences preferences = Preferences();
  // The page's settings take part as well: ReadPreferences gets them along with the preferences,
  // and the page receives the result.
  TProjectSettings page = projectPage_->Settings();
  ReadPreferences(*registry_, preferences, page);
  projectPage_->SetSettings(page);
  SetActionChecked(ACShowCallers, preferences.ACShowCallers);
  SetActionChecked(ACShowSource, preferences.ACShowSource);
  SetActionChecked(ACKeepOnlyOneResult, preferences.ACKeepOnlyOneResult);
  SetActionChecked(ACAutominimizeWhenProfiling, preferences.ACAutominimizeWhenProfiling);
  SetActionChecked(ACShowLineNumbersInSource, preferences.ACShowLineNumbersInSource);
  SetActionChecked(ACFlameRootAtTop, preferences.ACFlameRootAtTop);
  globalPaths_ = preferences.EDGlobalPaths;

  std::optional<TWindowPlacement> stored = ReadWindowPlacement(*registry_, ScreenSize());
  // Without a stored placement the window stays where it is; the preferences above are already in
  // force by then.
  if (!stored) return;
  WINDOWPLACEMENT placement{};
  // The length must be filled in, or SetWindowPlacement may fail.
  placement.length = sizeof placement;
  placement.flags = static_cast<UINT>(stored->Flags);
  // A window stored minimized comes back normal.
  placement.showCmd = stored->ShowCmd == SW_SHOWMAXIMIZED ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  placement.ptMinPosition = {stored->MinPosition.X, stored->MinPosition.Y};
  placement.ptMaxPosition = {stored->MaxPosition.X, stored->MaxPosition.Y};
  placement.rcNormalPosition = {stored->NormalPosition.Left, stored->NormalPosition.Top,
                                stored->NormalPosition.Right, stored->NormalPosition.Bottom};
  if (IsWindowVisible(handle_)) {
    SetWindowPlacement(handle_, &placement);
  } else {
    // Not shown yet: placed now, shown by the caller.
    placement.showCmd = SW_HIDE;
    SetWindowPlacement(handle_, &placement);
  }
}

void TMainForm::StorePreferences() {
  // Stores at most once, and not before the preferences were restored or without a window to ask
  // for its placement.
  if (settingsStored_ || handle_ == nullptr || !preferencesRestored_) return;
  settingsStored_ = true;
  WritePreferences(*registry_, Preferences(), projectPage_->Settings());

  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  // If the placement cannot be read, the preferences have already been written and just the
  // placement is skipped.
  if (!GetWindowPlacement(handle_, &placement)) return;
  TWindowPlacement stored;
  stored.Flags = static_cast<int32_t>(placement.flags);
  stored.ShowCmd = static_cast<int32_t>(placement.showCmd);
  // 96 is the pixels per inch at 100 % scaling, so scaling it gives the window's own value, such
  // as 144 at 150 %.
  stored.PixelsPerInch = Scaled(96);
  stored.MinPosition = {placement.ptMinPosition.x, placement.ptMinPosition.y};
  stored.MaxPosition = {placement.ptMaxPosition.x, placement.ptMaxPosition.y};
  stored.NormalPosition = {placement.rcNormalPosition.left, placement.rcNormalPosition.top,
                           placement.rcNormalPosition.right, placement.rcNormalPosition.bottom};
  stored.Visible = IsWindowVisible(handle_) != FALSE;
  WriteWindowPlacement(*registry_, stored, ScreenSize());
}

void TMainForm::CBMonitorEnabledClick() {
  if (monitor_ == nullptr) return;
  TProjectSettings page = projectPage_->Settings();
  monitor_->SetMonitor(page.CBMonitorEnabled, page.SEMonitorPort, page.SEMonitorRefresh);
}

// ---- search paths

void TMainForm::PrepareSearchPaths(bool leaveOutApplicationDirectories, const std::string& application) {
  // Leaves its result in searchPaths_, which both FindSourceFile overloads and EditPathList read;
  // they see the paths as of the last call here, not later changes on the page.
  TProjectSettings page = projectPage_->Settings();
  TSearchPathSettings settings;
  // An application passed in takes precedence over the one on the project page, and the library
  // platform below is derived from the one chosen.
  settings.ApplicationFileName = application.empty() ? page.FEProcess : application;
  settings.IncludeApplicationPath = page.CBIncludeAppPath;
  settings.CompilerChoice = page.CBUsePaths;
  settings.Platform = LibraryPlatformOf(settings.ApplicationFileName);
  settings.CustomPaths = page.EDCustomPaths;
  settings.GlobalPaths = globalPaths_;
  // The "::" is needed: inside the class the plain name finds this method, which hides the free
  // function of the same name.
  searchPaths_ = ::PrepareSearchPaths(settings, leaveOutApplicationDirectories, *registry_, EnvironmentBlock());
}

std::string TMainForm::FindSourceFile(std::string_view name) const {
  return ::FindSourceFile(name, searchPaths_.SearchPathList);
}

std::string TMainForm::FindSourceFile(const TSourcePosition& position) const {
  // The position's own file is tried first; when that finds nothing, the search falls back to the
  // position's name.
  std::string file = FindNamedSourceFile(position.File, searchPaths_.SearchPathList);
  return file.empty() ? FindSourceFile(position.Name) : file;
}

std::string TMainForm::EditPathList(const std::string& pathText) {
  // Run for the sake of CompilerRootDir, which the paths dialog is given below.
  PrepareSearchPaths(true);
  std::optional<std::string> edited = EditPathsModal(handle_, pathText, searchPaths_.CompilerRootDir, *dialogs_);
  // A cancelled dialog gives back the text passed in, so a caller can assign the result without
  // asking whether anything was edited.
  return edited ? *edited : pathText;
}

// Changes globalPaths_ in memory; StorePreferences writes it to the registry, and the next
// PrepareSearchPaths applies it to the search.
void TMainForm::ACGlobalCustomPathsExecute() { globalPaths_ = EditPathList(globalPaths_); }
