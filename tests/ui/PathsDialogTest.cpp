// The paths dialog and the calculator, open for real and driven through their controls' messages.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "WindowTests.h"
#include "ui/CalculatorDialog.h"
#include "ui/Controls.h"
#include "ui/FileDialogs.h"
#include "ui/PathsDialog.h"

namespace {



// Answers the directory browser with Answer (nothing: a cancel) and keeps what it was asked.
class TBrowsingDialogs : public TFileDialogs {
 public:
  std::optional<std::string> Answer;
  std::string Title, Initial;
  std::optional<std::string> Open(HWND, const TFileDialogRequest&) override { return std::nullopt; }
  std::optional<std::string> Save(HWND, const TFileDialogRequest&) override { return std::nullopt; }
  std::optional<std::string> BrowseFolder(HWND, const std::string& title, const std::string& initial) override {
    Title = title;
    Initial = initial;
    return Answer;
  }
};

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

std::vector<std::string> Lines(HWND dialog) {
  std::vector<std::string> lines;
  HWND list = Item(dialog, kPathsList);
  for (LRESULT i = 0, n = SendMessageW(list, LB_GETCOUNT, 0, 0); i < n; ++i) {
    std::wstring text(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)), L'\0');
    SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
    lines.emplace_back(text.begin(), text.end());
  }
  return lines;
}

int SelectedLine(HWND dialog) { return static_cast<int>(SendMessageW(Item(dialog, kPathsList), LB_GETCURSEL, 0, 0)); }

std::string EditText(HWND dialog) { return ControlText(Item(dialog, kPathsEdit)); }

// A mouse click in the middle of a line, as the list box receives it.
void ClickLine(HWND dialog, int index) {
  HWND list = Item(dialog, kPathsList);
  RECT line{};
  ASSERT_NE(SendMessageW(list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&line)), LB_ERR);
  LPARAM at = MAKELPARAM((line.left + line.right) / 2, (line.top + line.bottom) / 2);
  SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(list, WM_LBUTTONUP, 0, at);
}

void Type(HWND dialog, const std::string& text) { SetControlText(Item(dialog, kPathsEdit), text); }

void Click(HWND dialog, int id) { SendMessageW(Item(dialog, id), BM_CLICK, 0, 0); }

bool Enabled(HWND dialog, int id) { return IsWindowEnabled(Item(dialog, id)) != FALSE; }

// Opens the dialog on text, lets drive work on it, then closes it with closeCommand (posted,
// so it comes after whatever drive posted).
std::optional<std::string> RunDialog(const std::string& text, int closeCommand, const std::function<void(HWND)>& drive,
                                     TFileDialogs* dialogs = nullptr) {
  TBrowsingDialogs noBrowsing;
  TPathsDialogOptions options;
  options.Environment = std::vector<std::string>{};
  options.OnShown = [&](HWND dialog) {
    drive(dialog);
    PostMessageW(dialog, WM_COMMAND, closeCommand, 0);
  };
  return EditPathsModal(nullptr, text, "", dialogs != nullptr ? *dialogs : noBrowsing, options);
}

// Empty pieces are dropped on the way in and the lines joined without a trailing ";" on OK.
TEST(PathsDialog, OpensWithTheNonEmptyPiecesAndOkJoinsThem) {
  SKIP_WITHOUT_WINDOWS();
  std::vector<std::string> shown;
  std::wstring caption(32, L'\0');
  std::optional<std::string> result = RunDialog(R"(;;C:\A;;C:\B;)", IDOK, [&](HWND dialog) {
    shown = Lines(dialog);
    caption.resize(static_cast<size_t>(GetWindowTextW(dialog, caption.data(), 32)));
  });
  EXPECT_EQ(shown, (std::vector<std::string>{R"(C:\A)", R"(C:\B)"}));
  EXPECT_EQ(caption, L"Paths Dialog");
  EXPECT_EQ(result, R"(C:\A;C:\B)");
}

// Cancel, by button or by closing the window, gives nothing back even after changes.
TEST(PathsDialog, CancelReturnsNothingAfterEdits) {
  SKIP_WITHOUT_WINDOWS();
  for (bool byCloseBox : {false, true}) {
    std::optional<std::string> result = RunDialog(R"(C:\A)", IDCANCEL, [&](HWND dialog) {
      Type(dialog, R"(C:\New)");
      Click(dialog, kPathsAdd);
      ClickLine(dialog, 0);
      Click(dialog, kPathsRemove);
      if (byCloseBox) SendMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    EXPECT_EQ(result, std::nullopt) << "closed by the close box: " << byCloseBox;
  }
}

TEST(PathsDialog, ClickingALineSelectsItAndCopiesItIntoTheEdit) {
  SKIP_WITHOUT_WINDOWS();
  RunDialog(R"(C:\A;C:\B;C:\C)", IDCANCEL, [](HWND dialog) {
    ClickLine(dialog, 1);
    EXPECT_EQ(SelectedLine(dialog), 1);
    EXPECT_EQ(EditText(dialog), R"(C:\B)");
  });
}

// Enter in EDPath adds (and selects) the text instead of closing the dialog, also when it
// arrives through the dialog's own message loop.
TEST(PathsDialog, EnterInTheEditAddsAndSelectsTheNewLine) {
  SKIP_WITHOUT_WINDOWS();
  int selectedAfterPostedEnter = -2;
  HWND open = nullptr;
  TPostedCheck check([&] { selectedAfterPostedEnter = SelectedLine(open); });
  std::optional<std::string> result = RunDialog(R"(C:\A;C:\B)", IDOK, [&](HWND dialog) {
    HWND edit = Item(dialog, kPathsEdit);
    Type(dialog, R"(C:\New)");
    SendMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(Lines(dialog), (std::vector<std::string>{R"(C:\A)", R"(C:\B)", R"(C:\New)"}));
    EXPECT_EQ(SelectedLine(dialog), 2);

    Type(dialog, R"(C:\Posted)");
    SetFocus(edit);
    PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);
    open = dialog;
    check.Post();
  });
  EXPECT_EQ(selectedAfterPostedEnter, 3);
  EXPECT_EQ(result, R"(C:\A;C:\B;C:\New;C:\Posted)");
}

// "Add" is off for an empty text and for one already listed in another letter case.
TEST(PathsDialog, AddIsEnabledOnlyForANewNonEmptyText) {
  SKIP_WITHOUT_WINDOWS();
  struct TCase {
    const char* Text;
    bool AddEnabled;
  };
  const TCase cases[] = {{"", false}, {R"(c:\a)", false}, {R"(C:\A)", false}, {R"(C:\A2)", true}};
  RunDialog(R"(C:\A;C:\B)", IDCANCEL, [&](HWND dialog) {
    for (const TCase& c : cases) {
      Type(dialog, c.Text);
      EXPECT_EQ(Enabled(dialog, kPathsAdd), c.AddEnabled) << c.Text;
    }
  });
}

// The arrows follow the selected line's place, and a move keeps the line selected and in EDPath.
TEST(PathsDialog, MoveButtonsFollowTheSelectionAndMoveTheLine) {
  SKIP_WITHOUT_WINDOWS();
  struct TCase {
    int Clicked;
    bool Up, Down;
  };
  const TCase cases[] = {{0, false, true}, {1, true, true}, {2, true, false}};
  std::optional<std::string> result = RunDialog(R"(A;B;C)", IDOK, [&](HWND dialog) {
    EXPECT_FALSE(Enabled(dialog, kPathsUp));
    EXPECT_FALSE(Enabled(dialog, kPathsDown));
    for (const TCase& c : cases) {
      ClickLine(dialog, c.Clicked);
      EXPECT_EQ(Enabled(dialog, kPathsUp), c.Up) << "line " << c.Clicked;
      EXPECT_EQ(Enabled(dialog, kPathsDown), c.Down) << "line " << c.Clicked;
    }
    ClickLine(dialog, 1);
    Click(dialog, kPathsDown);
    EXPECT_EQ(SelectedLine(dialog), 2);
    EXPECT_EQ(EditText(dialog), "B");
    EXPECT_FALSE(Enabled(dialog, kPathsDown));
    ClickLine(dialog, 1);
    Click(dialog, kPathsUp);
    EXPECT_EQ(SelectedLine(dialog), 0);
    EXPECT_EQ(EditText(dialog), "C");
  });
  EXPECT_EQ(result, "C;A;B");
}

// Remove takes the selected line and selects the one that took its place.
TEST(PathsDialog, RemoveDeletesTheSelectedLine) {
  SKIP_WITHOUT_WINDOWS();
  std::optional<std::string> result = RunDialog(R"(A;B;C)", IDOK, [](HWND dialog) {
    EXPECT_FALSE(Enabled(dialog, kPathsRemove));
    ClickLine(dialog, 1);
    Click(dialog, kPathsRemove);
    EXPECT_EQ(Lines(dialog), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(SelectedLine(dialog), 1);
  });
  EXPECT_EQ(result, "A;C");
}

// The pop-up menu's sort commands reorder without regard to case.
TEST(PathsDialog, SortCommandsOrderTheLines) {
  SKIP_WITHOUT_WINDOWS();
  struct TCase {
    int Command;
    const char* Expected;
  };
  for (const TCase& c : {TCase{kPathsSortAsc, "a;B;c"}, TCase{kPathsSortDesc, "c;B;a"}}) {
    std::optional<std::string> result =
        RunDialog("B;c;a", IDOK, [&](HWND dialog) { SendMessageW(dialog, WM_COMMAND, c.Command, 0); });
    EXPECT_EQ(result, c.Expected);
  }
}

// The "..." button asks with EDPath's text; a chosen directory replaces it, a cancel leaves it.
TEST(PathsDialog, DirectoryBrowserAnswerLandsInTheEdit) {
  SKIP_WITHOUT_WINDOWS();
  for (std::optional<std::string> answer : {std::optional<std::string>(R"(D:\Chosen)"), std::optional<std::string>()}) {
    TBrowsingDialogs dialogs;
    dialogs.Answer = answer;
    RunDialog(
        R"(C:\A)", IDCANCEL,
        [&](HWND dialog) {
          Type(dialog, R"(C:\Start)");
          Click(dialog, kPathsBrowse);
          EXPECT_EQ(dialogs.Title, "Select a Directory");
          EXPECT_EQ(dialogs.Initial, R"(C:\Start)");
          EXPECT_EQ(EditText(dialog), answer.value_or(R"(C:\Start)"));
          if (answer) {
            EXPECT_EQ(GetFocus(), Item(dialog, kPathsEdit));
          }
          // The model has the new text too: Enter adds it.
          SendMessageW(Item(dialog, kPathsEdit), WM_KEYDOWN, VK_RETURN, 0);
          EXPECT_EQ(Lines(dialog).back(), answer.value_or(R"(C:\Start)"));
        },
        &dialogs);
  }
}

// A line naming no existing directory is drawn in red, an existing one is not.
TEST(PathsDialog, MissingDirectoriesAreDrawnRed) {
  SKIP_WITHOUT_WINDOWS();
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  std::string existing(windows, windows + lstrlenW(windows));
  RunDialog(existing + R"(;C:\No\Such\Directory)", IDCANCEL, [](HWND dialog) {
    HWND list = Item(dialog, kPathsList);
    HDC screen = GetDC(list);
    for (int line : {0, 1}) {
      RECT rect{};
      SendMessageW(list, LB_GETITEMRECT, line, reinterpret_cast<LPARAM>(&rect));
      OffsetRect(&rect, -rect.left, -rect.top);
      HDC dc = CreateCompatibleDC(screen);
      HBITMAP bitmap = CreateCompatibleBitmap(screen, rect.right, rect.bottom);
      HGDIOBJ old = SelectObject(dc, bitmap);
      DRAWITEMSTRUCT item{ODT_LISTBOX, kPathsList, static_cast<UINT>(line), ODA_DRAWENTIRE, 0, list, dc, rect, 0};
      SendMessageW(dialog, WM_DRAWITEM, kPathsList, reinterpret_cast<LPARAM>(&item));
      bool red = false;
      for (int y = 0; y < rect.bottom && !red; ++y)
        for (int x = 0; x < rect.right && !red; ++x) {
          COLORREF pixel = GetPixel(dc, x, y);
          red = GetRValue(pixel) > 200 && GetGValue(pixel) < 80 && GetBValue(pixel) < 80;
        }
      EXPECT_EQ(red, line == 1) << "line " << line;
      SelectObject(dc, old);
      DeleteObject(bitmap);
      DeleteDC(dc);
    }
    ReleaseDC(list, screen);
  });
}

// Key sequences and the display they leave.
TEST(Calculator, KeySequences) {
  struct TCase {
    const char* Keys;
    const char* Display;
  };
  const TCase cases[] = {
      {"", "0"},
      {"12+3=", "15"},
      {"2+3*4=", "20"},        // left to right, no precedence
      {"5-8=", "-3"},
      {"1/3=", "0.333333333333333"},
      {"3.5*2=", "7"},
      {"1..5", "1.5"},
      {"007", "7"},
      {"7+-2=", "5"},          // a second operator corrects the first
      {"9+=", "18"},           // "=" takes the shown number as the right operand
      {"2+3=4", "4"},          // a digit after "=" starts a new number
      {"2+3=*2=", "10"},       // an operator after "=" goes on with the result
      {"123\b", "12"},
      {"12C", "0"},
      {"12+3C4=", "4"},        // "C" forgets the pending sum too
      {"1/0=", TCalculator::kDivisionByZero},
      {"1/0=+", TCalculator::kDivisionByZero},  // an operator cannot go on from an error
      {"1/0=5", "5"},
      {"1234567890123456789", "123456789012345"},
  };
  for (const TCase& c : cases) {
    TCalculator calculator;
    for (const char* key = c.Keys; *key != '\0'; ++key) calculator.Press(*key);
    EXPECT_EQ(calculator.Display(), c.Display) << "keys " << c.Keys;
  }
}

// The window binds its buttons and typed keys (through its own loop) to the calculator.
TEST(Calculator, ButtonsAndTypedKeysReachTheDisplay) {
  SKIP_WITHOUT_WINDOWS();
  std::string afterClicks, afterTyping;
  HWND open = nullptr;
  TPostedCheck check([&] {
    afterTyping = ControlText(GetDlgItem(open, kCalculatorDisplay));
    SendMessageW(open, WM_CLOSE, 0, 0);
  });
  ShowCalculator(nullptr, [&](HWND dialog) {
    for (char key : std::string("7*6="))
      SendMessageW(GetDlgItem(dialog, kCalculatorKeyBase + key), BM_CLICK, 0, 0);
    afterClicks = ControlText(GetDlgItem(dialog, kCalculatorDisplay));

    HWND focus = GetDlgItem(dialog, kCalculatorKeyBase + '=');
    for (char key : std::string("12+3")) PostMessageW(focus, WM_CHAR, static_cast<WPARAM>(key), 1);
    PostMessageW(focus, WM_KEYDOWN, VK_RETURN, 1);
    open = dialog;
    check.Post();
    // Should the check never run, the test still ends.
    PostMessageW(dialog, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(afterClicks, "42");
  EXPECT_EQ(afterTyping, "15");
}

}  // namespace
