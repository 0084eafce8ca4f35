// The main window's results pages: opening and closing them, the tabs and their menu, and
// the results files loaded and saved.
#include <windows.h>
#include <commctrl.h>

#include "foundation/Exceptions.h"
#include "foundation/FileSystem.h"
#include "foundation/Messages.h"
#include "foundation/StrUtils.h"
#include "foundation/Win32Text.h"
#include "project/RunState.h"
#include "results/ResultsExport.h"
#include "results/ResultsXml.h"
#include "results/RunResults.h"
#include "resultspage/MergeFiles.h"
#include "resultspage/ThreadChoices.h"
#include "ui/Controls.h"
#include "ui/MainForm.h"

namespace {
// Offered for a page without call stacks; kExportFilter adds the other formats for a page that has
// them.
constexpr const char* kExportXmlFilter = "XML Results Export (*.xml)|*.xml";
constexpr const char* kExportFilter =
    "XML Results Export (*.xml)|*.xml|Collapsed Stacks for Flame Graph Tools (*.collapsed)|*.collapsed|"
    "speedscope (*.json)|*.json|Callgrind for KCachegrind (*.callgrind)|*.callgrind|pprof (*.pb.gz)|*.pb.gz|"
    "Flame Graph for a Browser (*.svg)|*.svg|All Files (*.*)|*.*";
constexpr const char* kOwnCodeStatus = "Own Code: library and system time is charged to the program's own procedures";
constexpr const char* kResultsSaveFilter =
    "Tarvix Results (*.txr)|*.txr|XML Results Export (*.xml)|*.xml|All Files (*.*)|*.*";
}  // namespace

// A page's window handle is kept in its tab's lParam, which ties tab and page together without
// relying on the order of the page lists. The result is null for a negative index, such as the -1
// of "no tab selected", and for an index past the last tab.
HWND TMainForm::PageWindowAt(int index) const {
  TCITEMW tab{};
  tab.mask = TCIF_PARAM;
  if (index < 0 || !TabCtrl_GetItem(pageControl_, index, &tab)) return nullptr;
  return reinterpret_cast<HWND>(tab.lParam);
}

// Looks the shown tab's window up among the results pages. Null means that the project page or a
// comparison is in front, so the commands for results pages test for it and do nothing.
TResultsPage* TMainForm::ActiveResultsPage() const {
  HWND shown = PageWindowAt(TabCtrl_GetCurSel(pageControl_));
  for (const auto& page : resultsPages_)
    if (shown != nullptr && page->Handle() == shown) return page.get();
  return nullptr;
}

// Builds the page, adds its tab at the end and brings it to the front. The page takes over the
// data, and resultsPages_ owns the page until ClosePageAt erases it; the returned reference is
// good until then.
TResultsPage& TMainForm::OpenResultsPage(std::unique_ptr<TRunResults> data, const std::string& fileName, bool live) {
  std::string time;
  if (live) {
    wchar_t now[64] = {};
    // With a null time and a null format this gives the current local time the way the user's
    // locale writes it. A loaded file gets no time in its caption.
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, now, 64);
    time = FromWide(now);
  }
  auto page = std::make_unique<TResultsPage>(handle_, std::move(data), ResultsPageCaption(fileName, time));
  TCITEMW tab{};
  tab.mask = TCIF_TEXT | TCIF_PARAM;
  // The text needs a named, writable buffer because pszText is not const; the buffer must last
  // until the insert message returns.
  std::wstring caption = ToWide(page->Caption());
  tab.pszText = caption.data();
  tab.lParam = reinterpret_cast<LPARAM>(page->Handle());
  int index = TabCtrl_GetItemCount(pageControl_);
  SendMessageW(pageControl_, TCM_INSERTITEMW, index, reinterpret_cast<LPARAM>(&tab));
  page->SetFindSource([this](const TSourcePosition& position) { return FindSourceFile(position); });
  TStackFilter filter;
  filter.RunningOnly = projectPage_->Settings().CBRunningOnly;
  page->SetStackFilter(filter);
  // The callback keeps a plain pointer because the owning one is moved into the list below. The
  // page itself stays at its address when the list grows, so the pointer is good for as long as
  // the page exists.
  TResultsPage* shown = page.get();
  page->OnStatusText = [this, shown](const std::string& text) {
    flameHover_ = text;
    ShowPageStatus(shown);
  };
  page->SetLineNumbers(ActionChecked(ACShowLineNumbersInSource));
  page->SetFlameRootAtTop(ActionChecked(ACFlameRootAtTop));
  // Must come before ActivatePage: ActiveResultsPage searches this list, and a page not yet in it
  // would not be recognized as the one shown.
  resultsPages_.push_back(std::move(page));
  ActivatePage(index);
  // Setting a combo box's selection by message sends no change notification, so the handler is
  // called by hand. It refills the filter box for the new page and applies the first entry.
  SendMessageW(resultsDepth_, CB_SETCURSEL, 0, 0);
  CBResultsDepthChange();
  resultsPages_.back()->SelectFirst(silent_);
  return *resultsPages_.back();
}

void TMainForm::CBResultsDepthChange() {
  TResultsPage* page = ActiveResultsPage();
  if (page == nullptr) return;
  int depth = static_cast<int>(SendMessageW(resultsDepth_, CB_GETCURSEL, 0, 0));
  // CB_GETCURSEL gives -1 when nothing is selected; that counts as the first depth.
  if (depth < 0) depth = 0;
  // The filter's entries depend on the depth, so they are rebuilt from the page each time, and an
  // earlier choice of filter is dropped.
  SendMessageW(resultsFilter_, CB_RESETCONTENT, 0, 0);
  for (const std::string& item : page->FilterItems(depth))
    SendMessageW(resultsFilter_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ToWide(item).c_str()));
  SendMessageW(resultsFilter_, CB_SETCURSEL, 0, 0);
  // The new first entry reaches the page through this call, as CB_SETCURSEL notifies nobody.
  CBResultsFilterChange();
}

void TMainForm::CBResultsFilterChange() {
  TResultsPage* page = ActiveResultsPage();
  if (page == nullptr) return;
  int depth = static_cast<int>(SendMessageW(resultsDepth_, CB_GETCURSEL, 0, 0));
  const std::string filter = ControlText(resultsFilter_);
  page->SetDepthAndFilter(depth < 0 ? 0 : depth, filter);
  // The flame graph marks the frames that hold the filter's text.
  const std::optional<float> share = page->SetHighlight(filter);
  // Without a share the text is empty and ShowPageStatus moves on to the next candidate. A filter
  // "Parse" with a share of 12.5 reads: "Parse": 12.50 % of the samples.
  highlightShare_ = share ? Format("\"%s\": %.2f %% of the samples", filter.c_str(), *share) : std::string();
  ShowPageStatus(page);
}

void TMainForm::CBResultsThreadChange() {
  TResultsPage* page = ActiveResultsPage();
  if (page == nullptr) return;
  // The box holds captions alone, so the choices are worked out again from the same stacks and the
  // selected index is looked up in them. This relies on ShowStackControls having filled the box
  // from the same list in the same order.
  const std::vector<TThreadChoice> choices = ThreadChoices(page->Data().CallStacks);
  const int index = static_cast<int>(SendMessageW(resultsThread_, CB_GETCURSEL, 0, 0));
  if (index < 0 || static_cast<size_t>(index) >= choices.size()) return;
  // Starts from the page's present filter and replaces just the thread, so that settings such as
  // RunningOnly survive.
  TStackFilter filter = page->StackFilter();
  filter.Thread = choices[static_cast<size_t>(index)].Thread;
  page->SetStackFilter(filter);
}

void TMainForm::OwnCodeClick() {
  TResultsPage* page = ActiveResultsPage();
  if (page == nullptr) return;
  page->SetOwnCode(SendMessageW(ownCodeButton_, BM_GETCHECK, 0, 0) == BST_CHECKED);
  ShowPageStatus(page);
}

// Brings the thread box and the own-code button in line with the page that has come to the front,
// or hides them for null or a page without stacks. The choices live in the page, so switching tabs
// brings each page's own back.
void TMainForm::ShowStackControls(TResultsPage* page) {
  const bool shown = page != nullptr && page->HasStacks();
  stackControls_ = shown;
  // The thread box shows once the layout finds room for it.
  if (!shown) ShowWindow(resultsThread_, SW_HIDE);
  ShowWindow(ownCodeButton_, shown ? SW_SHOW : SW_HIDE);
  if (!shown) return;
  SendMessageW(resultsThread_, CB_RESETCONTENT, 0, 0);
  const std::vector<TThreadChoice> choices = ThreadChoices(page->Data().CallStacks);
  // If the page's thread is not among the choices, the first entry is selected.
  int selected = 0;
  for (size_t i = 0; i < choices.size(); ++i) {
    SendMessageW(resultsThread_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ToWide(choices[i].Caption).c_str()));
    if (choices[i].Thread == page->StackFilter().Thread) selected = static_cast<int>(i);
  }
  SendMessageW(resultsThread_, CB_SETCURSEL, selected, 0);
  SendMessageW(ownCodeButton_, BM_SETCHECK, page->OwnCode() ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TMainForm::ApplyDisplayOptions() {
  // One tab is in front at a time, so either a comparison or a results page gets the options, and
  // neither does on the project page.
  if (TComparePage* comparing = ActiveComparePage())
    comparing->SetOptions(ActionChecked(ACShowSource), ActionChecked(ACShowBars));
  TResultsPage* page = ActiveResultsPage();
  if (page == nullptr) return;
  // Painting waits until both panes have their sizes.
  SendMessageW(handle_, WM_SETREDRAW, FALSE, 0);
  page->SetOptions(ActionChecked(ACShowCallers), ActionChecked(ACShowSource), ActionChecked(ACShowBars));
  SendMessageW(handle_, WM_SETREDRAW, TRUE, 0);
  // What would have been painted while redrawing was off is lost, so the window and its children
  // are invalidated as a whole.
  RedrawWindow(handle_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_ERASE);
}

void TMainForm::ACShowLineNumbersInSourceExecute() {
  // Goes to the pages in the background too. Pages opened later pick the setting up when they are
  // created.
  for (const auto& page : resultsPages_) page->SetLineNumbers(ActionChecked(ACShowLineNumbersInSource));
  for (const auto& page : comparePages_) page->SetLineNumbers(ActionChecked(ACShowLineNumbersInSource));
}

void TMainForm::ACMergeResultsExecute() {
  TResultsPage* page = ActiveResultsPage();
  if (page == nullptr) return;
  TFileDialogRequest request;
  request.Filter = kResultsFilter;
  std::vector<std::string> files = dialogs_->OpenMany(handle_, request);
  // An empty list means that the dialog was cancelled.
  if (files.empty()) return;
  try {
    page->MergeFiles(files, [](const std::string&) { return AskQuestion(kMergeSameNameQuestion); });
  } catch (const Exception& e) {
    ShowErrorMessage(e.Message());
  }
}

// TabCtrl_SetCurSel does not send the notification a click on a tab would, so the switch is
// completed by calling PageControlChange.
void TMainForm::ActivatePage(int index) {
  TabCtrl_SetCurSel(pageControl_, index);
  PageControlChange();
}

void TMainForm::ClosePageAt(int index) {
  // The handle is read before the tab goes, since it is what identifies the page to erase.
  HWND window = PageWindowAt(index);
  // Tab 0, the project page, cannot be closed; an index without a window is ignored as well.
  if (index < 1 || window == nullptr) return;
  bool wasActive = TabCtrl_GetCurSel(pageControl_) == index;
  TabCtrl_DeleteItem(pageControl_, index);
  // The window belongs to a page in one of the two lists; the erase on the other list finds
  // nothing. Erasing the entry destroys the page.
  std::erase_if(resultsPages_, [window](const auto& page) { return page->Handle() == window; });
  std::erase_if(comparePages_, [window](const auto& page) { return page->Handle() == window; });
  // Closing the tab in front selects its left neighbour: with tabs 0 to 3, closing 2 shows 1. A
  // tab closed in the background leaves the shown page in place.
  if (wasActive) TabCtrl_SetCurSel(pageControl_, index - 1 < TabCtrl_GetItemCount(pageControl_) ? index - 1 : 0);
  PageControlChange();
}

// Brings everything that depends on the shown tab up to date: page windows, boxes, close caption,
// command states, status text and layout. Code that selects, adds or deletes tabs has to end up
// here, because the tab control does none of it.
void TMainForm::PageControlChange() {
  TResultsPage* active = ActiveResultsPage();
  TComparePage* comparing = ActiveComparePage();
  bool onProject = active == nullptr && comparing == nullptr;
  // The results boxes choose what a results page shows: a comparison has its own.
  int visible = active == nullptr ? SW_HIDE : SW_SHOW;
  ShowWindow(resultsDepth_, visible);
  ShowWindow(resultsFilter_, visible);
  ShowStackControls(active);
  // Both texts belong to the page that was shown before and would otherwise outrank the new page's
  // status.
  flameHover_.clear();
  highlightShare_.clear();
  ShowWindow(projectPage_->Handle(), onProject ? SW_SHOW : SW_HIDE);
  for (const auto& page : resultsPages_) ShowWindow(page->Handle(), page.get() == active ? SW_SHOW : SW_HIDE);
  for (const auto& page : comparePages_) ShowWindow(page->Handle(), page.get() == comparing ? SW_SHOW : SW_HIDE);
  SetActionCaption(ACCloseResultsTab, onProject ? "Close Results Page"
                                                : "Close " + (active ? active->Caption() : comparing->Caption()));
  UpdateCommandStates();
  ShowPageStatus(active);
  // ShowPageStatus returns at once for null, so without a results page the banner is put back
  // here.
  if (active == nullptr) ShowProgramEnd(nullptr);
  // The submenu at position 2 lists the pages; with just the project tab there is nothing to
  // choose, so it is greyed.
  EnableMenuItem(tabsMenu_, 2, MF_BYPOSITION | (TabCtrl_GetItemCount(pageControl_) <= 1 ? MF_GRAYED : MF_ENABLED));
  FormResize();
  ApplyDisplayOptions();
}

// Picks the status text by rank: the hover text first, then the filter's share, the own-code note
// and last how the program ended. Calls for a page in the background are ignored, as pages keep
// their callback after losing the front.
void TMainForm::ShowPageStatus(TResultsPage* page) {
  if (running_ || page == nullptr || page != ActiveResultsPage()) return;
  if (!flameHover_.empty())
    SetStatus(spBanner, flameHover_, TAlignment::Left);
  else if (!highlightShare_.empty())
    SetStatus(spBanner, highlightShare_, TAlignment::Left);
  else if (page->OwnCode())
    SetStatus(spBanner, kOwnCodeStatus, TAlignment::Left);
  else
    ShowProgramEnd(page);
}

void TMainForm::ShowProgramEnd(TResultsPage* page) {
  // While a run goes on the panel shows its progress.
  if (running_) return;
  if (page != nullptr && page->Data().ProgramEnd.Failed())
    SetStatus(spBanner, DescribeProgramEnd(page->Data().ProgramEnd), TAlignment::Left);
  else
    SetStatus(spBanner, kBanner, TAlignment::Right);
}

void TMainForm::FillTabsMenu() {
  // Position 2 is the same submenu that PageControlChange enables or greys; moving it in the menu
  // means changing both.
  HMENU pages = GetSubMenu(tabsMenu_, 2);
  while (GetMenuItemCount(pages) > 0) DeleteMenu(pages, 0, MF_BYPOSITION);
  const int count = TabCtrl_GetItemCount(pageControl_);
  if (count <= 1) return;
  // The tabs' texts are the pages' captions.
  for (int i = 0; i < count; ++i) {
    wchar_t text[260] = {};
    TCITEMW tab{};
    tab.mask = TCIF_TEXT;
    tab.pszText = text;
    // The control copies no more than this many characters, the terminating null included, so a
    // longer caption is cut in the menu.
    tab.cchTextMax = static_cast<int>(std::size(text));
    TabCtrl_GetItem(pageControl_, i, &tab);
    // The id carries the tab's index, so the menu has to be refilled after tabs are opened or
    // closed.
    AppendMenuW(pages, MF_STRING, MIPageFirst + i, text);
  }
}

void TMainForm::ACLoadResultsExecute() {
  TFileDialogRequest request;
  request.Filter = kResultsFilter;
  LoadResultsFiles(dialogs_->OpenMany(handle_, request));
}

void TMainForm::LoadResultsFiles(const std::vector<std::string>& files) {
  if (files.empty()) return;
  // Done before any page opens, because the pages look for source files through searchPaths_.
  PrepareSearchPaths(true);
  for (const std::string& file : files) {
    std::unique_ptr<TRunResults> data;
    try {
      data = LoadResultsFile(file);
    } catch (const Exception& e) {
      // The pages of the files before stay; the files after are not loaded.
      ShowErrorMessage(e.Message());
      break;
    }
    OpenResultsPage(std::move(data), ExtractFileName(file), false);
  }
  PageControlChange();
}

void TMainForm::ACExportResultsExecute() {
  TResultsPage* page = ActiveResultsPage();
  if (page == nullptr) return;
  TFileDialogRequest request;
  request.Title = "Export Profiling Results";
  // Formats other than XML are offered when the page has call stacks.
  request.Filter = page->HasStacks() ? kExportFilter : kExportXmlFilter;
  request.DefaultExtension = "xml";
  std::optional<std::string> chosen = dialogs_->Save(handle_, request);
  if (!chosen) return;
  // The format follows from the chosen name, not from the filter picked in the dialog. A name that
  // tells nothing throws into the handler below, so it is reported the same way as a failed
  // export.
  const std::string format = ExportFormatOfName(*chosen);
  try {
    if (format.empty())
      throw Exception(Format("Cannot tell the format of \"%s\": name it .xml, .collapsed, .json (speedscope), "
                             ".callgrind, .pb.gz (pprof) or .svg",
                             ExtractFileName(*chosen).c_str()));
    ExportResults(page->Data(), format, *chosen, page->StackFilter(), page->Caption());
  } catch (const Exception& e) {
    ShowErrorMessage(e.Message());
  }
}

// Unattended, no dialog appears and the results go to savePreset_, which RunUnattended sets
// beforehand. Errors are shown and not returned, so RunUnattended checks for the file afterwards.
void TMainForm::ACSaveResultsExecute() {
  TResultsPage* page = ActiveResultsPage();
  if (page == nullptr) return;
  TFileDialogRequest request;
  request.Filter = kResultsSaveFilter;
  request.DefaultExtension = "txr";
  request.FileName = savePreset_;
  std::string file = savePreset_;
  if (!silent_) {
    std::optional<std::string> chosen = dialogs_->Save(handle_, request);
    if (!chosen) return;
    file = *chosen;
  }
  try {
    // The extension decides: .xml writes the XML export, any other name the program's own results
    // format.
    if (SameText(ExtractFileExt(file), ".xml"))
      SaveResultsAsXML(page->Data(), file);
    else
      page->Data().SaveToFile(file);
  } catch (const Exception& e) {
    ShowErrorMessage(e.Message());
  }
}
