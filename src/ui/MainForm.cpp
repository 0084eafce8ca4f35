/*
 * Builds the main window and routes what happens in it. The constructor creates the window first,
 * then the menus, toolbar, status bar and pages that hang on it, and finally applies the states of
 * the actions. HandleMessage receives the window's messages and passes menu, toolbar and
 * accelerator commands to Command, which ignores disabled actions. The enabled and checked states
 * live in maps that the setters mirror into menus and toolbar. FormResize places the controls, and
 * closing during a run first stops the run.
 */
#include "ui/MainForm.h"

#include <commctrl.h>
#include <objbase.h>
#include <windowsx.h>

#include <algorithm>

#include "engine/Affinity.h"
#include "engine/Profiler.h"
#include "engine/ProfilingRun.h"
#include "foundation/DateTime.h"
#include "foundation/SystemError.h"
#include "foundation/Win32Text.h"
#include "ui/CalculatorDialog.h"
#include "ui/ClosableTabs.h"
#include "ui/Controls.h"
#include "ui/Images.h"
#include "ui/MapCommands.h"

namespace {

// Room on the toolbar for the results lists, the thread box and the own code toggle.
constexpr int kClientWidth = 760;
// The sizes here are unscaled and go through Scaled where they are used, so they must not be
// compared directly with measured rectangles.
constexpr int kClientHeight = 669;
constexpr int kToolbarButton = 24;
constexpr UINT_PTR kClockTimer = 1;
// These numbers arrive in the same WM_COMMAND word as the ids of actions and menu items, so they
// must differ from those.
constexpr int kDisabledSpacer = 1900;
constexpr int kResultsDepthId = 1901;
constexpr int kResultsFilterId = 1902;
constexpr int kResultsThreadId = 1903;
constexpr int kOwnCodeId = 1904;
// The thread box narrows down to its least width as the window does, then hides; the filter
// list keeps its own least width.
constexpr int kResultsThreadWidth = 160;
constexpr int kMinResultsThreadWidth = 100;
constexpr int kMinResultsFilterWidth = 100;
constexpr int kOwnCodeWidth = 76;

// An id of 0 stands for a separator, which lets BuildPopup describe a whole menu as a list of
// numbers. An id without an action gives an item with empty text.
void AppendItem(HMENU menu, int id) {
  if (id == 0) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    return;
  }
  const TActionInfo* action = FindAction(id);
  std::string text = action != nullptr ? MenuText(*action) : "";
  AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(id), ToWide(text).c_str());
}

void AppendSubmenu(HMENU menu, HMENU submenu, std::string_view caption) {
  // The parent menu takes the submenu over and destroys it along with itself.
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), ToWide(caption).c_str());
}

TCPUUsageAvailability MeasuredCPUUsage() {
  // Both measurements need the system's times functions, present since Windows XP SP1.
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  // kernel32 is loaded in every Windows process, and GetModuleHandleW takes no reference, so there
  // is nothing to free.
  bool system = kernel != nullptr && GetProcAddress(kernel, "GetSystemTimes") != nullptr;
  bool process = kernel != nullptr && GetProcAddress(kernel, "GetProcessTimes") != nullptr;
  // The process comes first here, the reverse of the order in which the two were looked up.
  return {process, system};
}

}  // namespace

TMainForm::TMainForm(HINSTANCE instance, TMainFormServices services) : instance_(instance), services_(services) {
  // A service left null is replaced by the standard one. A registry passed in is only borrowed and
  // must outlive the form, because FormDestroy still writes to it; one created here is held by
  // ownRegistry_.
  if (services_.Registry == nullptr) {
    ownRegistry_ = CreateUserRegistry();
    registry_ = ownRegistry_.get();
  } else {
    registry_ = services_.Registry;
  }
  dialogs_ = services_.Dialogs != nullptr ? services_.Dialogs : &SystemFileDialogs();
  // The edits' auto-completion and the folder browser are COM objects.
  comInitialized_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_TAB_CLASSES | ICC_UPDOWN_CLASS |
                                                     ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  for (const TActionInfo& action : ActionTable()) {
    // Only the maps are filled now, as there are no menus or toolbar yet; the loop near the end of
    // the constructor carries the states over to them.
    enabled_[action.Id] = action.Enabled;
    checked_[action.Id] = action.Checked;
  }
  icon_ = CreateAppIcon(GetSystemMetrics(SM_CXICON));
  RegisterWindowClassOnce(kClassName, &WindowProcOf<TMainForm>, {.Icon = icon_});
  RECT frame{0, 0, Scaled(kClientWidth), Scaled(kClientHeight)};
  // Grows the wanted client area by frame, caption and menu. Left and top become negative in the
  // process, so the size has to be taken as a difference.
  AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, TRUE, 0);
  int width = frame.right - frame.left;
  int height = frame.bottom - frame.top;
  // A window larger than the screen gives a negative offset, for instance (1080 - 1100) / 2 = -10.
  // It is replaced by 0 below so that the caption stays in view.
  int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  // The form travels with its window (attached at WM_NCCREATE); the procedure only dispatches.
  if (CreateWindowExW(0, kClassName, ToWide(kCaption).c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                      left > 0 ? left : 0, top > 0 ? top : 0, width, height, nullptr, nullptr, instance,
                      this) == nullptr)
    RaiseLastOSError();
  accelerators_ = CreateActionAccelerators();
  monitor_ = std::make_unique<TDMRealTimeServer>();
  monitor_->HTTPServer.SetBindIP(kMonitorBind);
  // The tray icon and the hints need handle_, so they can only follow the window's creation.
  tray_ = std::make_unique<TTrayIcon>(handle_, icon_);
  hints_ = std::make_unique<THints>(handle_);
  // Must come before the toolbar, which is given this list, and before the page control, which
  // takes the paths button's icon from it.
  images_ = CreateImageList(Scaled(16));
  CreateMenus();
  CreateToolbar();
  CreateStatusBar();
  CreatePageControl();
  recent_.Read(*registry_);
  RebuildRecentMenus();
  // Menus and toolbar exist now, so the setters reach them with the states collected in the maps.
  for (const TActionInfo& action : ActionTable()) {
    SetActionEnabled(action.Id, enabled_[action.Id]);
    SetActionChecked(action.Id, checked_[action.Id]);
  }
  SetControlText(statusBar_, "");
  // A leading tab centres the text in its panel; StatusText strips it again when reading.
  SendMessageW(statusBar_, SB_SETTEXTW, spMode, reinterpret_cast<LPARAM>(L"\tDesign"));
  SendMessageW(statusBar_, SB_SETTEXTW, spSamples, reinterpret_cast<LPARAM>(L"\t---"));
  SetStatus(spBanner, kBanner, TAlignment::Right);
  // Called once by hand, as the timer's first tick is a second away.
  ClockTick();
  SetTimer(handle_, kClockTimer, 1000, nullptr);
  // FormResize does nothing while toolbar, status bar or page control is missing, so the first
  // full layout happens here.
  FormResize();
  // The results commands start in the project page's states.
  ActivatePage(0);
}

TMainForm::~TMainForm() {
  if (run_ != nullptr) {
    // Nobody waits for this run's results: the program is let go and the thread ended before
    // what it reports to goes.
    monitor_->SetCurrentRun(nullptr);
    // Comes after the monitor has been given null, so that it is not left pointing at the run
    // freed here.
    run_.reset();
  }
  // handle_ is still set only if the window was not closed before. DestroyWindow sends WM_DESTROY
  // at once, so FormDestroy saves the settings while the form's members are all still there.
  if (handle_ != nullptr) DestroyWindow(handle_);
  // Only the menus that are not attached to the window are destroyed here; the main menu and its
  // submenus go with the window.
  for (HMENU menu : {tabsMenu_, editMenu_, trayMenu_, recentDropDown_})
    if (menu != nullptr) DestroyMenu(menu);
  if (accelerators_ != nullptr) DestroyAcceleratorTable(accelerators_);
  // Freed after the window, because the toolbar draws from the list but does not own it.
  if (images_ != nullptr) ImageList_Destroy(images_);
  if (pathsIcon_ != nullptr) DestroyIcon(pathsIcon_);
  // Balances the successful CoInitializeEx. SUCCEEDED also covers S_FALSE, the answer when COM was
  // already set up on this thread, which needs balancing as well.
  if (comInitialized_) CoUninitialize();
  // The class keeps the icon for later windows of this process; it is freed with it.
}

void TMainForm::Show(int showCommand) {
  // Preferences are read back at the first showing only; doing it again later would undo what the
  // user has changed since.
  if (!shownOnce_) {
    shownOnce_ = true;
    RestorePreferences();
  }
  ShowWindow(handle_, showCommand);
  UpdateWindow(handle_);
  HWND application = projectPage_->Control("FEProcess");
  if (application != nullptr && IsWindowEnabled(application)) SetFocus(application);
}

int TMainForm::RunMessageLoop() {
  // GetMessageW returns 0 for WM_QUIT and -1 for an error. Comparing with > 0 ends the loop on
  // both, where a plain truth test would go on after an error.
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) TranslateAndDispatch(msg);
  // The value given to PostQuitMessage, which FormDestroy calls with 0.
  return static_cast<int>(msg.wParam);
}

void TMainForm::TranslateAndDispatch(MSG& msg) {
  // Accelerators are tried before the dialog keys, which could otherwise use up the same key
  // press. handle_ is tested because messages may still be queued after FormDestroy has cleared
  // it.
  if (handle_ != nullptr && accelerators_ != nullptr && TranslateAcceleratorW(handle_, accelerators_, &msg)) return;
  // IsDialogMessageW also dispatches what it handles, so going on from here would deliver the
  // message twice.
  if (projectPage_ != nullptr && handle_ != nullptr && IsDialogMessageW(projectPage_->Handle(), &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

// ---- creation

HMENU TMainForm::BuildPopup(std::initializer_list<int> items) {
  // The popup belongs to the caller until it is attached to another menu.
  HMENU menu = CreatePopupMenu();
  for (int id : items) AppendItem(menu, id);
  return menu;
}

void TMainForm::CreateMenus() {
  mainMenu_ = CreateMenu();
  HMENU file =
      BuildPopup({ACLoadProject, ACSaveProject, 0, ACLoadResults, ACSaveResults, ACExportResults, 0, ACExit});
  // Load and Save are items 0 and 1, so the insertion at 2 pushes the separator down to 3.
  recentMenu_ = CreatePopupMenu();
  // "Recent Projects" sits at the first separator.
  InsertMenuW(file, 2, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(recentMenu_), L"Recent Projects");
  AppendSubmenu(mainMenu_, file, "File");
  AppendSubmenu(mainMenu_, BuildPopup({ACStart, ACAttachToProcess, 0, ACPause, ACStop, 0, ACCloseResultsTab,
                                       ACCloseAllResults, 0, ACMergeResults, ACCompareWith, 0, ACViewHotSpots,
                                       ACViewCallTree, ACViewFlameGraph}),
                "Profiler");
  AppendSubmenu(mainMenu_, BuildPopup({ACShowBars, ACShowSource, ACShowCallers, 0, ACGlobalCustomPaths, 0,
                                       ACAutominimizeWhenProfiling, ACKeepOnlyOneResult, ACShowLineNumbersInSource,
                                       ACFlameRootAtTop}),
                "Options");
  AppendSubmenu(mainMenu_, BuildPopup({ACCompileMapToZJDBG, ACCompileEmbedMapAsZJDBG, 0, ACCompileMapToJDBG,
                                       ACCompileEmbedMapAsJDBG, 0, ACCalculator}),
                "Tools");
  HMENU help = BuildPopup({ACHelp});
  AppendMenuW(help, MF_STRING, MIWebsite, L"Website...");
  AppendItem(help, 0);
  AppendItem(help, ACAbout);
  AppendSubmenu(mainMenu_, help, "?");
  SetMenu(handle_, mainMenu_);

  tabsMenu_ = BuildPopup({ACCloseResultsTab, ACCloseAllResults});
  // Created empty; ContextMenu calls FillTabsMenu right before the menu is shown.
  AppendSubmenu(tabsMenu_, CreatePopupMenu(), "Profiling Results");
  // The casts give the list one element type. A braced list that mixes int with an enum cannot be
  // deduced in a range-based for.
  for (int id : {0, static_cast<int>(ACLoadResults), static_cast<int>(ACSaveResults), 0,
                 static_cast<int>(ACMergeResults), static_cast<int>(ACCompareWith)})
    AppendItem(tabsMenu_, id);
  editMenu_ = BuildPopup({ACStdUndo, 0, ACStdCut, ACStdCopy, ACStdPaste});
  trayMenu_ = BuildPopup({ACStart, ACPause, ACStop});
  recentDropDown_ = CreatePopupMenu();
}

void TMainForm::CreateToolbar() {
  toolbar_ = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
                             WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_TOP |
                                 CCS_NODIVIDER,
                             0, 0, 0, 0, handle_, nullptr, instance_, nullptr);
  if (toolbar_ == nullptr) RaiseLastOSError();
  // The toolbar has to know the size of the structure before any button is added.
  SendMessageW(toolbar_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  // The first style draws the arrow beside the load button; the second limits text to buttons that
  // ask for it, so the others show their image alone.
  SendMessageW(toolbar_, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS | TBSTYLE_EX_MIXEDBUTTONS);
  SendMessageW(toolbar_, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images_));
  SendMessageW(toolbar_, TB_SETBUTTONSIZE, 0, MAKELPARAM(Scaled(kToolbarButton), Scaled(kToolbarButton)));
  std::vector<TBBUTTON> buttons;
  auto add = [&](int id, BYTE style = BTNS_BUTTON) {
    TBBUTTON button{};
    if (id == 0) {
      button.fsStyle = BTNS_SEP;
      // For a separator this field is its width, not an image number.
      button.iBitmap = Scaled(6);
    } else {
      const TActionInfo* action = FindAction(id);
      button.idCommand = id;
      button.iBitmap = action != nullptr ? action->Image : I_IMAGENONE;
      button.fsState = TBSTATE_ENABLED;
      button.fsStyle = style;
      // The caption is the button's tool tip (no text shown beside the image).
      button.iString = action != nullptr ? reinterpret_cast<INT_PTR>(action->Caption) : 0;
    }
    buttons.push_back(button);
  };
  // Clicking the arrow sends TBN_DROPDOWN, which Notify answers with the recent projects; clicking
  // the button itself sends the ordinary command.
  add(ACLoadProject, BTNS_DROPDOWN);
  add(ACSaveProject);
  add(0);
  add(ACStart);
  add(ACPause);
  add(ACStop);
  add(0);
  add(ACShowBars, BTNS_CHECK);
  add(ACShowSource, BTNS_CHECK);
  add(ACShowCallers, BTNS_CHECK);
  add(0);
  add(ACCompileEmbedMapAsZJDBG);
  add(ACCalculator);
  add(0);
  add(ACHelp);
  // A disabled spacer, then room for the results lists.
  TBBUTTON spacer{};
  spacer.idCommand = kDisabledSpacer;
  spacer.iBitmap = I_IMAGENONE;
  spacer.fsStyle = BTNS_BUTTON;
  buttons.push_back(spacer);
  // No button keeps a string of its own. The tips are asked for through TTN_GETDISPINFOW, and
  // Notify answers with ActionCaption, so they follow a caption changed later.
  for (TBBUTTON& button : buttons) button.iString = 0;
  SendMessageW(toolbar_, TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
  SendMessageW(toolbar_, TB_AUTOSIZE, 0, 0);

  RECT spacerRect{};
  // The spacer is found by its command id, not its index. Its rectangle is read after the buttons
  // are added and sized, since its place depends on those before it.
  SendMessageW(toolbar_, TB_GETRECT, kDisabledSpacer, reinterpret_cast<LPARAM>(&spacerRect));
  int x = spacerRect.right;
  const int top = spacerRect.top + Scaled(1);
  // The three lists and the toggle are created hidden. A combo box's height includes its dropped
  // list, hence 200 for a box one line high.
  resultsDepth_ = CreateWindowExW(0, WC_COMBOBOXW, nullptr, WS_CHILD | WS_VSCROLL | CBS_DROPDOWNLIST, x, top,
                                  Scaled(90), Scaled(200), toolbar_,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kResultsDepthId)), instance_, nullptr);
  for (const wchar_t* item : {L"Unfiltered", L"Modules", L"Units", L"Procedures", L"Lines"})
    SendMessageW(resultsDepth_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  SendMessageW(resultsDepth_, CB_SETCURSEL, 0, 0);
  // Only the left edge and the top count here; FormResize sets the width from the room that is
  // left.
  resultsFilter_ = CreateWindowExW(0, WC_COMBOBOXW, nullptr, WS_CHILD | WS_VSCROLL | CBS_DROPDOWNLIST,
                                   x + Scaled(90) + Scaled(4), top, Scaled(120), Scaled(200), toolbar_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(kResultsFilterId)), instance_, nullptr);
  resultsThread_ = CreateWindowExW(0, WC_COMBOBOXW, nullptr, WS_CHILD | WS_VSCROLL | CBS_DROPDOWNLIST, 0, top,
                                   Scaled(kResultsThreadWidth), Scaled(200), toolbar_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(kResultsThreadId)), instance_, nullptr);
  // An automatic check box that looks like a button: it changes its own state before it sends
  // BN_CLICKED.
  ownCodeButton_ = CreateWindowExW(0, WC_BUTTONW, L"Own Code", WS_CHILD | BS_AUTOCHECKBOX | BS_PUSHLIKE, 0, top,
                                   Scaled(kOwnCodeWidth), Scaled(21), toolbar_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(kOwnCodeId)), instance_, nullptr);
  // Its items say each thread's samples: the list is wider than the box.
  SendMessageW(resultsThread_, CB_SETDROPPEDWIDTH, Scaled(260), 0);
  // New controls start with the old system font, so each is given the window's.
  for (HWND list : {resultsDepth_, resultsFilter_, resultsThread_, ownCodeButton_})
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont()), FALSE);
}

void TMainForm::CreatePageControl() {
  // With TCS_OWNERDRAWFIXED the control asks for each tab through WM_DRAWITEM, which HandleMessage
  // passes to pageTabs_.
  pageControl_ = CreateWindowExW(0, WC_TABCONTROLW, nullptr,
                                 WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TCS_OWNERDRAWFIXED, 0, 0,
                                 0, 0, handle_, nullptr, instance_, nullptr);
  if (pageControl_ == nullptr) RaiseLastOSError();
  // Every results page has a close button on its tab; the project page has none.
  pageTabs_ = std::make_unique<TClosableTabs>(pageControl_, 1, [this](int index) { ClosePageAt(index); });
  SendMessageW(pageControl_, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont()), FALSE);
  // The project tab has to stay at index 0: ACCloseAllResultsExecute stops before it, pageTabs_ is
  // told to start at 1, and the constructor activates page 0.
  TCITEMW tab{};
  tab.mask = TCIF_TEXT;
  tab.pszText = const_cast<wchar_t*>(L"Project");
  SendMessageW(pageControl_, TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&tab));

  TProjectPage::TEvents events;
  // projectPage_ is still null while this handler is being built; it is read when the handler is
  // called.
  events.EditCustomPaths = [this] {
    projectPage_->SetCustomPaths(EditPathList(projectPage_->CustomPaths()));
  };
  events.EditContextMenu = [this](HWND edit, POINT screen) { ShowEditMenu(edit, screen); };
  events.MonitorSettingsChanged = [this] { CBMonitorEnabledClick(); };
  cpuUsage_ = services_.CPUUsage != nullptr ? *services_.CPUUsage : MeasuredCPUUsage();
  // The page has boxes for the first 16 processors only.
  uint32_t affinity = services_.SystemAffinity != nullptr ? *services_.SystemAffinity
                                                          : static_cast<uint32_t>(SystemAffinityMask() & 0xFFFF);
  // The page is the main window's child, kept over the tab control's display area; a tab
  // control makes a poor parent, as it does not pass its children's notifications on.
  projectPage_ = std::make_unique<TProjectPage>(handle_, *dialogs_, cpuUsage_, affinity, events);
  // Raises the page above the tab control, its sibling, without moving or sizing it. FormResize
  // gives it its place.
  SetWindowPos(projectPage_->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  HWND pathsButton = projectPage_->Control("EDCustomPathsButton");
  if (pathsButton != nullptr) {
    // ImageList_GetIcon makes a new icon. The button only shows it, so the form keeps it and
    // destroys it after the window has gone.
    pathsIcon_ = ImageList_GetIcon(images_, static_cast<int>(TImage::Tree), ILD_NORMAL);
    // Without BS_ICON the button would go on showing text instead of the image set below.
    SetWindowLongPtrW(pathsButton, GWL_STYLE, GetWindowLongPtrW(pathsButton, GWL_STYLE) | BS_ICON);
    SendMessageW(pathsButton, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(pathsIcon_));
  }
}

void TMainForm::CreateStatusBar() {
  // WS_EX_COMPOSITED paints the bar double-buffered, which spares it flicker as the clock changes
  // every second.
  statusBar_ = CreateWindowExW(WS_EX_COMPOSITED, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP,
                               0, 0, 0, 0, handle_, nullptr, instance_, nullptr);
  if (statusBar_ == nullptr) RaiseLastOSError();
  SendMessageW(statusBar_, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont()), FALSE);
  // These are right edges, not widths: panels of 140, 120 and 100 end at 140, 260 and 360 before
  // scaling, and -1 stretches the last one to the window's edge.
  int edges[] = {Scaled(140), Scaled(140 + 120), Scaled(140 + 120 + 100), -1};
  SendMessageW(statusBar_, SB_SETPARTS, 4, reinterpret_cast<LPARAM>(edges));
}

// ---- messages

LRESULT TMainForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      FormResize();
      return 0;
    case WM_GETMINMAXINFO:
      GetMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(lParam));
      return 0;
    // The ids, not the notification codes, tell the sources apart: CBN_SELCHANGE is 1, as for an
    // accelerator, and BN_CLICKED is 0, as for a menu item.
    case WM_COMMAND:
      // The results boxes sit on the toolbar, which passes their notifications on.
      if (HIWORD(wParam) == CBN_SELCHANGE && LOWORD(wParam) == kResultsDepthId)
        CBResultsDepthChange();
      else if (HIWORD(wParam) == CBN_SELCHANGE && LOWORD(wParam) == kResultsFilterId)
        CBResultsFilterChange();
      else if (HIWORD(wParam) == CBN_SELCHANGE && LOWORD(wParam) == kResultsThreadId)
        CBResultsThreadChange();
      else if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kOwnCodeId)
        OwnCodeClick();
      else
        Command(LOWORD(wParam), reinterpret_cast<HWND>(lParam));
      return 0;
    case WM_NOTIFY:
      Notify(*reinterpret_cast<NMHDR*>(lParam));
      return 0;
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // pageTabs_ can only draw tabs, so requests from other controls get the default handling.
      if (item.hwndItem != pageControl_) return DefWindowProcW(handle_, message, wParam, lParam);
      pageTabs_->DrawItem(item);
      return TRUE;
    }
    case WM_CONTEXTMENU:
      // The GET_ macros keep the sign. Left of or above the main monitor the coordinates are
      // negative, and LOWORD would make them large positive numbers.
      ContextMenu(reinterpret_cast<HWND>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    case kRunProgressMessage:
      ShowRunProgress();
      return 0;
    // wParam carries a yes or no: anything but 0 is passed on as true.
    case kRunBuildingMessage:
      RunBuilding(wParam != 0);
      return 0;
    case kRunEndedMessage:
      RunEnded();
      return 0;
    case WM_HOTKEY:
      // The hot key does not pass through Command, so it needs its own test for a disabled action.
      if (ActionEnabled(ACPause)) ACPauseExecute();
      return 0;
    case TTrayIcon::kMessage:
      TrayNotify(lParam);
      return 0;
    case WM_TIMER:
      if (wParam == kClockTimer) ClockTick();
      return 0;
    // Not passed to DefWindowProcW, which would destroy the window at once even while a run is
    // going on.
    case WM_CLOSE:
      FormClose();
      return 0;
    case WM_DESTROY:
      FormDestroy();
      return 0;
    default:
      return DefWindowProcW(handle_, message, wParam, lParam);
  }
}

void TMainForm::FormResize() {
  // Size messages may arrive before the constructor has created all the controls.
  if (toolbar_ == nullptr || statusBar_ == nullptr || pageControl_ == nullptr) return;
  // Toolbar and status bar size themselves to the window's width. They have to do so before they
  // are measured, as the pages get the height left between them.
  SendMessageW(toolbar_, TB_AUTOSIZE, 0, 0);
  SendMessageW(statusBar_, WM_SIZE, 0, 0);
  RECT client{}, bar{}, status{};
  GetClientRect(handle_, &client);
  GetWindowRect(toolbar_, &bar);
  GetWindowRect(statusBar_, &status);
  int top = bar.bottom - bar.top;
  int bottom = client.bottom - (status.bottom - status.top);
  MoveWindow(pageControl_, 0, top, client.right, bottom - top, TRUE);
  // The filter list reaches 4 pixels short of the toolbar's right edge, or of the thread box
  // and the own code toggle where they are shown.
  RECT filter{};
  GetWindowRect(resultsFilter_, &filter);
  // Mapping two points converts the whole rectangle from screen to toolbar coordinates, in which
  // the boxes are placed.
  MapWindowPoints(nullptr, toolbar_, reinterpret_cast<POINT*>(&filter), 2);
  RECT toolbarClient{};
  GetClientRect(toolbar_, &toolbarClient);
  int right = toolbarClient.right - Scaled(4);
  // Laid out from right to left: the toggle, then the thread box, and the filter list takes what
  // remains.
  if (stackControls_) {
    const int gap = Scaled(4);
    const int own = std::max(right - Scaled(kOwnCodeWidth), 0);
    SetWindowPos(ownCodeButton_, nullptr, own, filter.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    right = own - gap;
    // The thread box gets what the filter's least width leaves, up to 160. Unscaled, with right at
    // 676 and the filter at 450, that is 676 - 4 - 100 - 450 = 122, and the filter keeps exactly
    // 100. With the filter at 480 only 92 remain, so the box is hidden and the filter grows to
    // 196.
    const int threadWidth =
        std::min<int>(Scaled(kResultsThreadWidth), right - gap - Scaled(kMinResultsFilterWidth) - filter.left);
    const bool threadShown = threadWidth >= Scaled(kMinResultsThreadWidth);
    ShowWindow(resultsThread_, threadShown ? SW_SHOW : SW_HIDE);
    if (threadShown) {
      SetWindowPos(resultsThread_, nullptr, right - threadWidth, filter.top, threadWidth, Scaled(200),
                   SWP_NOZORDER | SWP_NOACTIVATE);
      right -= threadWidth + gap;
    }
  }
  // Becomes negative in a very narrow window and is then taken as 0.
  int width = right - filter.left;
  SetWindowPos(resultsFilter_, nullptr, 0, 0, width > 0 ? width : 0, Scaled(200),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (projectPage_ != nullptr) {
    RECT page{0, 0, client.right, bottom - top};
    // Shrinks the control's whole area to the part below the tabs. The result is in the tab
    // control's coordinates, so it is mapped to the main window, whose child the project page is.
    SendMessageW(pageControl_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&page));
    MapWindowPoints(pageControl_, handle_, reinterpret_cast<POINT*>(&page), 2);
    MoveWindow(projectPage_->Handle(), page.left, page.top, page.right - page.left, page.bottom - page.top, TRUE);
    // The page's window has been moved already; this tells the page the size to arrange its
    // contents in. The results and comparison pages get the whole rectangle instead.
    projectPage_->SetBounds(page.right - page.left, page.bottom - page.top);
    for (const auto& results : resultsPages_) results->SetBounds(page);
    for (const auto& compare : comparePages_) compare->SetBounds(page);
  }
}

void TMainForm::GetMinMaxInfo(MINMAXINFO& info) const {
  // The window's minimum: the project page's plus 17, and plus five toolbar heights.
  SIZE page = TProjectPage::MinimumSize();
  // The tracking size is that of the whole window, frame included. Only the margins are scaled
  // here; the page's minimum is taken as it comes.
  info.ptMinTrackSize.x = page.cx + Scaled(17);
  info.ptMinTrackSize.y = page.cy + 5 * Scaled(30);
}

void TMainForm::FormClose() {
  if (currentProfiler_ != nullptr) {
    // The run ends first; the window closes once it is over.
    closeAfterRun_ = true;
    ACStopExecute();
    return;
  }
  // Reached only when no run is active.
  StorePreferences();
  DestroyWindow(handle_);
}

void TMainForm::FormDestroy() {
  KillTimer(handle_, kClockTimer);
  // FormClose is skipped when the destructor destroys the window, so the preferences are stored
  // here too.
  StorePreferences();
  recent_.Write(*registry_);
  // Detaches the form from its window, as WM_NCDESTROY still follows WM_DESTROY.
  SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
  // Keeps the destructor from destroying the window a second time and tells TranslateAndDispatch
  // that it is gone.
  handle_ = nullptr;
  PostQuitMessage(0);
}

void TMainForm::ClockTick() {
  // Minutes are written nn because mm means the month.
  std::wstring text = L"\t" + ToWide(FormatDateTime("hh:nn:ss - dd/mm/yyyy", Now()));
  SendMessageW(statusBar_, SB_SETTEXTW, spClock, reinterpret_cast<LPARAM>(text.c_str()));
}

std::string TMainForm::StatusText(TStatusPanel panel) const {
  // The low word is the length; the high word says how the panel is drawn and must not be counted.
  auto length = LOWORD(SendMessageW(statusBar_, SB_GETTEXTLENGTHW, panel, 0));
  // One character more for the terminating null that SB_GETTEXTW writes; the resize below drops
  // it.
  std::wstring text(length + 1u, L'\0');
  SendMessageW(statusBar_, SB_GETTEXTW, panel, reinterpret_cast<LPARAM>(text.data()));
  text.resize(length);
  // Centred and right-aligned panels hold their text after tabs.
  size_t start = text.find_first_not_of(L'\t');
  // "\t---" becomes "---". A text that is empty or all tabs finds no start and is erased whole.
  text.erase(0, start == std::wstring::npos ? text.size() : start);
  return FromWide(text);
}

void TMainForm::Notify(const NMHDR& header) {
  if (header.hwndFrom == pageControl_ && header.code == TCN_SELCHANGE) {
    PageControlChange();
    return;
  }
  if (header.hwndFrom == toolbar_ && header.code == TBN_DROPDOWN) {
    if (!commandStates_.RecentProjects) return;
    const auto& dropDown = reinterpret_cast<const NMTOOLBARW&>(header);
    RECT button = dropDown.rcButton;
    // rcButton is relative to the toolbar, while TrackPopupMenu expects screen coordinates. The
    // choice comes back as an ordinary WM_COMMAND.
    MapWindowPoints(toolbar_, nullptr, reinterpret_cast<POINT*>(&button), 2);
    TrackPopupMenu(recentDropDown_, TPM_LEFTALIGN | TPM_TOPALIGN, button.left, button.bottom, 0, handle_, nullptr);
    return;
  }
  if (header.code == TTN_GETDISPINFOW && FindAction(static_cast<int>(header.idFrom)) != nullptr) {
    // The toolbar buttons' tips: their actions' captions. The text must outlive the call.
    auto& info = const_cast<NMTTDISPINFOW&>(reinterpret_cast<const NMTTDISPINFOW&>(header));
    // Each request overwrites the last text, so a tip's pointer holds only until the next request.
    static std::wstring tip;
    tip = ToWide(ActionCaption(static_cast<TActionId>(header.idFrom)));
    info.lpszText = tip.data();
  }
}

void TMainForm::ContextMenu(HWND target, POINT screen) {
  // The edits' menu does not come this way: the project page reports it through its
  // EditContextMenu event.
  if (target == pageControl_) {
    FillTabsMenu();
    TrackPopupMenu(tabsMenu_, TPM_LEFTALIGN | TPM_TOPALIGN, screen.x, screen.y, 0, handle_, nullptr);
  }
}

// ---- actions

bool TMainForm::ActionEnabled(TActionId id) const {
  // An id that is not in the map counts as disabled.
  auto found = enabled_.find(id);
  return found != enabled_.end() && found->second;
}

bool TMainForm::ActionChecked(TActionId id) const {
  auto found = checked_.find(id);
  return found != checked_.end() && found->second;
}

void TMainForm::SetActionEnabled(TActionId id, bool enabled) {
  enabled_[id] = enabled;
  UINT flags = MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED);
  // The menus are searched by command, submenus included, and one that lacks the item is left as
  // it is. So the setter need not know where an action appears.
  for (HMENU menu : {mainMenu_, tabsMenu_, editMenu_, trayMenu_})
    if (menu != nullptr) EnableMenuItem(menu, id, flags);
  if (toolbar_ != nullptr) SendMessageW(toolbar_, TB_ENABLEBUTTON, id, MAKELPARAM(enabled ? TRUE : FALSE, 0));
}

void TMainForm::SetActionChecked(TActionId id, bool checked) {
  checked_[id] = checked;
  const TActionInfo* action = FindAction(id);
  // The state of an action that cannot show a check mark is remembered in the map only.
  if (action == nullptr || !action->Checkable) return;
  if (mainMenu_ != nullptr) CheckMenuItem(mainMenu_, id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
  // Setting the check by message sends no WM_COMMAND, so this does not lead back into Command.
  if (toolbar_ != nullptr) SendMessageW(toolbar_, TB_CHECKBUTTON, id, MAKELPARAM(checked ? TRUE : FALSE, 0));
}

void TMainForm::ToggleChecked(TActionId id) { SetActionChecked(id, !ActionChecked(id)); }

std::string TMainForm::ActionCaption(TActionId id) const {
  // A caption set at run time takes precedence over the one in the action table.
  auto changed = captions_.find(id);
  if (changed != captions_.end()) return changed->second;
  const TActionInfo* action = FindAction(id);
  return action != nullptr ? action->Caption : "";
}

void TMainForm::SetActionCaption(TActionId id, const std::string& caption) {
  captions_[id] = caption;
  const TActionInfo* action = FindAction(id);
  if (action == nullptr) return;
  // A copy of the table's entry lets MenuText build the item as it did at first, only with the new
  // caption. The copy points into the caller's string and must not outlive this call.
  TActionInfo shown = *action;
  shown.Caption = caption.c_str();
  std::wstring text = ToWide(MenuText(shown));
  MENUITEMINFOW item{};
  item.cbSize = sizeof item;
  item.fMask = MIIM_STRING;
  item.dwTypeData = text.data();
  for (HMENU menu : {mainMenu_, tabsMenu_})
    if (menu != nullptr) SetMenuItemInfoW(menu, id, FALSE, &item);
}

// Goes from the last tab to the first because closing one moves those after it down: with four
// tabs it closes 3, 2 and 1.
void TMainForm::ACCloseAllResultsExecute() {
  // Comparisons too: every tab but the project's.
  for (int index = TabCtrl_GetItemCount(pageControl_) - 1; index >= 1; --index) ClosePageAt(index);
}

// compressed chooses ZJDBG over JDBG, and embed is set by the two commands that put the result
// into the program.
void TMainForm::CompileMap(bool compressed, bool embed) {
  // The application's debug information may have changed: its hint says what it has now.
  if (CompileMapCommand(handle_, *dialogs_, projectPage_->Settings().FEProcess, compressed, embed))
    projectPage_->RefreshApplicationHint();
}

// control is the toolbar's handle for a toolbar button and null for menu items and accelerators;
// the check options below depend on that.
void TMainForm::Command(int id, HWND control) {
  // Accelerators reach disabled actions too; a disabled action does nothing.
  if (FindAction(id) != nullptr && !ActionEnabled(static_cast<TActionId>(id))) return;
  if (id >= MIRecentFirst && id <= MIRecentLast) {
    // Recent projects are tested against their own state, as they are not covered by the action
    // test above unless an action has the same id.
    if (commandStates_.RecentProjects) OpenRecent(id - MIRecentFirst);
    return;
  }
  if (id >= MIPageFirst && id <= MIPageLast) {
    // The offset is the tab's index, so the third item activates tab 2. An id beyond the present
    // tabs is ignored.
    if (id - MIPageFirst < TabCtrl_GetItemCount(pageControl_)) ActivatePage(id - MIPageFirst);
    return;
  }
  switch (id) {
    case ACLoadProject:
      ACLoadProjectExecute();
      return;
    case ACSaveProject:
      ACSaveProjectExecute();
      return;
    case ACStart:
      ACStartExecute();
      return;
    case ACAttachToProcess:
      ACAttachToProcessExecute();
      return;
    case ACPause:
      ACPauseExecute();
      return;
    case ACStop:
      ACStopExecute();
      return;
    case ACLoadResults:
      ACLoadResultsExecute();
      return;
    case ACSaveResults:
      ACSaveResultsExecute();
      return;
    case ACCloseResultsTab:
      ClosePageAt(TabCtrl_GetCurSel(pageControl_));
      return;
    case ACCloseAllResults:
      ACCloseAllResultsExecute();
      return;
    case ACMergeResults:
      ACMergeResultsExecute();
      return;
    case ACExportResults:
      ACExportResultsExecute();
      return;
    case ACCompareWith:
      ACCompareWithExecute();
      return;
    // The subtraction turns the id into a view, so these three ids must be consecutive and in the
    // order of TPageView.
    case ACViewHotSpots:
    case ACViewCallTree:
    case ACViewFlameGraph:
      // Null when the active tab shows no results; the command then does nothing.
      if (TResultsPage* page = ActiveResultsPage())
        page->SetView(static_cast<TPageView>(id - ACViewHotSpots));
      return;
    case ACExit:
      // Posted, so this command returns before the window goes, and FormClose handles it like a
      // click on the close box, a run in progress included.
      PostMessageW(handle_, WM_CLOSE, 0, 0);
      return;
    case ACAbout:
      ACAboutExecute();
      return;
    case ACHelp:
      ACHelpExecute();
      return;
    case ACCalculator:
      ShowCalculator(handle_);
      return;
    case ACCompileMapToZJDBG:
      CompileMap(true, false);
      return;
    case ACCompileEmbedMapAsZJDBG:
      CompileMap(true, true);
      return;
    case ACCompileMapToJDBG:
      CompileMap(false, false);
      return;
    case ACCompileEmbedMapAsJDBG:
      CompileMap(false, true);
      return;
    case MIWebsite:
      OpenWebsite();
      return;
    case ACGlobalCustomPaths:
      ACGlobalCustomPathsExecute();
      return;
    case ACShowBars:
    case ACShowSource:
    case ACShowCallers:
    case ACAutominimizeWhenProfiling:
    case ACKeepOnlyOneResult:
    case ACShowLineNumbersInSource:
    case ACFlameRootAtTop:
      // A toolbar check button has already changed its state; the menu has not.
      if (control == toolbar_)
        SetActionChecked(static_cast<TActionId>(id),
                         SendMessageW(toolbar_, TB_ISBUTTONCHECKED, id, 0) != 0);
      else
        ToggleChecked(static_cast<TActionId>(id));
      // The line numbers have a handler of their own, and the flame graph's direction concerns the
      // results pages alone; the other options are applied together.
      if (id == ACShowLineNumbersInSource)
        ACShowLineNumbersInSourceExecute();
      else if (id == ACFlameRootAtTop)
        for (const auto& page : resultsPages_) page->SetFlameRootAtTop(ActionChecked(ACFlameRootAtTop));
      else
        ApplyDisplayOptions();
      return;
    case ACStdCut:
    case ACStdCopy:
    case ACStdPaste:
    case ACStdUndo:
      EditCommand(id);
      return;
    case MIClearRecent:
      // The recent items' ids are positions in this list, so the menus must be rebuilt after each
      // change or they would open the wrong project.
      recent_.Clear();
      RebuildRecentMenus();
      return;
    case MIRemoveObsoleteRecent:
      recent_.RemoveObsolete();
      RebuildRecentMenus();
      return;
    // HandleMessage passes on commands without looking at who sent them, so ids unknown here are
    // simply ignored.
    default:
      return;
  }
}
