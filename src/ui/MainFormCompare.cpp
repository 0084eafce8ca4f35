// The main window's comparisons: "Compare With..." on a results page and the compare pages
// it opens.
#include <windows.h>
#include <commctrl.h>

#include "foundation/Exceptions.h"
#include "foundation/FileSystem.h"
#include "foundation/Messages.h"
#include "foundation/Win32Text.h"
#include "results/RunResults.h"
#include "resultspage/CompareRows.h"
#include "ui/MainForm.h"

namespace {
constexpr const char* kCompareWithTitle = "Compare With: Results of the Base Run";
}  // namespace

TComparePage* TMainForm::ActiveComparePage() const {
  HWND shown = PageWindowAt(TabCtrl_GetCurSel(pageControl_));
  for (const auto& page : comparePages_)
    if (shown != nullptr && page->Handle() == shown) return page.get();
  return nullptr;
}

void TMainForm::ACCompareWithExecute() {
  TResultsPage* page = ActiveResultsPage();
  if (page == nullptr) return;
  TFileDialogRequest request;
  request.Title = kCompareWithTitle;
  request.Filter = kResultsFilter;
  std::optional<std::string> chosen = dialogs_->Open(handle_, request);
  if (!chosen) return;
  // The user looks at the newer run and compares it with an older one: the file is the base.
  try {
    std::unique_ptr<TRunResults> base = LoadResultsFile(*chosen);
    const std::string baseName = ExtractFileName(*chosen);
    if (std::optional<std::string> question = DifferentProgramsQuestion(*base, baseName, page->Data(), page->Caption()))
      if (!AskQuestion(*question)) return;
    // The page keeps its own copy: the results page may close, or merge more files, meanwhile.
    auto next = std::make_unique<TRunResults>();
    next->Assign(&page->Data());
    OpenComparePage(std::move(base), std::move(next), ComparePageCaption(baseName, page->Caption()));
  } catch (const Exception& e) {
    ShowErrorMessage(e.Message());
  }
}

TComparePage& TMainForm::OpenComparePage(std::unique_ptr<TRunResults> base, std::unique_ptr<TRunResults> next,
                                         const std::string& caption) {
  auto page = std::make_unique<TComparePage>(handle_, std::move(base), std::move(next), caption);
  // Above the tab control, which would otherwise paint its face over the page's.
  SetWindowPos(page->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  page->SetLineNumbers(ActionChecked(ACShowLineNumbersInSource));
  page->SetFindSource([this](const TSourcePosition& position) { return FindSourceFile(position); });
  TCITEMW tab{};
  tab.mask = TCIF_TEXT | TCIF_PARAM;
  std::wstring text = ToWide(page->Caption());
  tab.pszText = text.data();
  tab.lParam = reinterpret_cast<LPARAM>(page->Handle());
  const int index = TabCtrl_GetItemCount(pageControl_);
  SendMessageW(pageControl_, TCM_INSERTITEMW, index, reinterpret_cast<LPARAM>(&tab));
  comparePages_.push_back(std::move(page));
  ActivatePage(index);
  comparePages_.back()->Focus();
  return *comparePages_.back();
}
