// The paths dialog's list: how a path text becomes lines and back, and its actions.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "project/PathListEditor.h"

namespace {

using TList = std::vector<std::string>;

// An editor with no Delphi directory and no variables, for the tests that never ask whether a line
// is missing.
TPathListEditor EditorOf(const char* text) { return TPathListEditor(text, "", {}); }

// The joined text need not equal the input: ";;C:\A;;C:\B;" comes back as "C:\A;C:\B", with the
// empty pieces gone. A piece of one blank is not empty and survives both ways.
TEST(PathText, SplitSkipsEmptyPiecesAndKeepsBlanks) {
  struct Case {
    const char* text;
    TList lines;
    const char* joined;
  };
  for (const Case& c : {
           Case{";;C:\\A;;C:\\B;", {"C:\\A", "C:\\B"}, "C:\\A;C:\\B"},
           Case{"C:\\A", {"C:\\A"}, "C:\\A"},
           Case{" ; C:\\A ", {" ", " C:\\A "}, " ; C:\\A "},
           Case{";;", {}, ""},
           Case{"", {}, ""},
       }) {
    TPathListEditor editor = EditorOf(c.text);
    EXPECT_EQ(editor.Lines(), c.lines) << c.text;
    EXPECT_EQ(editor.PathText(), c.joined) << c.text;
  }
  // Joining drops empty lines by itself, so lines that did not come from splitting cannot produce
  // doubled or trailing separators.
  EXPECT_EQ(JoinPathLines({"", "A", "", "B", ""}), "A;B");
}

TEST(PathListEditor, EnabledStates) {
  struct Case {
    const char* text;
    int selected;  // -1: no click
    const char* edit;
    bool up, down, replace, add, remove;
  };
  // Moving depends only on the selection's place, Add only on the edit text, which must be neither
  // empty nor listed. Replace needs both a selection and a text, but the text may be listed
  // already.
  for (const Case& c : {
           Case{"A;B;C", -1, "", false, false, false, false, false},
           Case{"A;B;C", -1, "D", false, false, false, true, false},
           Case{"A;B;C", 0, "", false, true, false, false, true},
           Case{"A;B;C", 1, "D", true, true, true, true, true},
           Case{"A;B;C", 2, "D", true, false, true, true, true},
           Case{"A", 0, "D", false, false, true, true, true},
           // the text is compared without regard to case
           Case{"C:\\A;C:\\B", 1, "c:\\a", true, false, true, false, true},
       }) {
    TPathListEditor editor = EditorOf(c.text);
    // The click comes first because it copies the line into the edit text; in the other order it
    // would overwrite the text under test.
    editor.ClickLine(c.selected);
    editor.SetEditText(c.edit);
    std::string where = std::string(c.text) + " at " + std::to_string(c.selected) + " with " + c.edit;
    EXPECT_EQ(editor.CanMoveUp(), c.up) << where;
    EXPECT_EQ(editor.CanMoveDown(), c.down) << where;
    EXPECT_EQ(editor.CanReplace(), c.replace) << where;
    EXPECT_EQ(editor.CanAdd(), c.add) << where;
    EXPECT_EQ(editor.CanRemove(), c.remove) << where;
  }
}

TEST(PathListEditor, ClickMoveReplaceAndAdd) {
  TPathListEditor editor = EditorOf("A;B;C");
  editor.ClickLine(7);  // below the last line
  EXPECT_EQ(editor.Selected(), -1);
  editor.ClickLine(2);
  EXPECT_EQ(editor.EditText(), "C");

  // Typed text belongs to no line until Replace or Add. Moving drops it and shows the selected
  // line again, hence "C" below.
  editor.SetEditText("typed");
  // The line trades places with the one above and the selection goes with it, from 2 to 1.
  editor.MoveUp();
  EXPECT_EQ(editor.Lines(), (TList{"A", "C", "B"}));
  EXPECT_EQ(editor.Selected(), 1);
  EXPECT_EQ(editor.EditText(), "C");
  editor.MoveUp();
  editor.MoveUp();  // already first: nothing happens
  EXPECT_EQ(editor.Lines(), (TList{"C", "A", "B"}));
  EXPECT_EQ(editor.Selected(), 0);
  editor.MoveDown();
  EXPECT_EQ(editor.Lines(), (TList{"A", "C", "B"}));
  EXPECT_EQ(editor.Selected(), 1);

  editor.SetEditText("D");
  // Overwrites the selected line where it stands, so neither the order nor the selection changes.
  editor.Replace();
  EXPECT_EQ(editor.Lines(), (TList{"A", "D", "B"}));
  EXPECT_EQ(editor.Selected(), 1);
  EXPECT_EQ(editor.EditText(), "D");

  editor.SetEditText("E");
  // The new line goes to the end, not next to the selection, and becomes the selected one. Its
  // text is then listed, which turns Add off.
  editor.Add();
  EXPECT_EQ(editor.Lines(), (TList{"A", "D", "B", "E"}));
  EXPECT_EQ(editor.Selected(), 3);
  EXPECT_FALSE(editor.CanAdd());
  editor.SetEditText("e");
  editor.Add();  // disabled: already listed
  EXPECT_EQ(editor.PathText(), "A;D;B;E");
}

TEST(PathListEditor, RemoveSelectsTheLineThatTookItsPlace) {
  struct Case {
    const char* text;
    int removed;
    TList lines;
    int selected;
  };
  // With B gone, C moves up to index 1, which stays selected. Removing the last line leaves no
  // line at index 2, so the selection steps back to 1; an emptied list has none, so -1.
  for (const Case& c : {
           Case{"A;B;C", 1, {"A", "C"}, 1},
           Case{"A;B;C", 2, {"A", "B"}, 1},
           Case{"A", 0, {}, -1},
       }) {
    TPathListEditor editor = EditorOf(c.text);
    editor.ClickLine(c.removed);
    editor.Remove();
    EXPECT_EQ(editor.Lines(), c.lines) << c.text << " less " << c.removed;
    EXPECT_EQ(editor.Selected(), c.selected) << c.text << " less " << c.removed;
    EXPECT_EQ(editor.EditText(), std::string(1, c.text[2 * c.removed]));  // the edit line is left alone
  }
}

TEST(PathListEditor, EnterAddsElseReplaces) {
  struct Case {
    int selected;
    const char* edit;
    TList lines;
  };
  for (const Case& c : {
           Case{0, "C", {"A", "B", "C"}},  // Add wins over Replace
           Case{0, "b", {"b", "B"}},       // listed already: Replace
           Case{-1, "b", {"A", "B"}},      // neither is enabled
       }) {
    TPathListEditor editor = EditorOf("A;B");
    editor.ClickLine(c.selected);
    editor.SetEditText(c.edit);
    editor.Enter();
    EXPECT_EQ(editor.Lines(), c.lines) << c.selected << " with " << c.edit;
  }
}

TEST(PathListEditor, SortsWithoutRegardToCaseKeepingTheSelectedLine) {
  TPathListEditor editor = EditorOf("c:\\b;C:\\a;D:\\x;c:\\A");
  editor.ClickLine(0);
  editor.SortAscending();
  // "C:\a" and "c:\A" compare equal and keep the order they had before. The selected "c:\b" moves
  // from 0 to 2, and the selection follows it.
  EXPECT_EQ(editor.Lines(), (TList{"C:\\a", "c:\\A", "c:\\b", "D:\\x"}));
  EXPECT_EQ(editor.Selected(), 2);
  // ascending, then reversed: lines equal but for case swap places too
  editor.SortDescending();
  // A full reversal puts index 2 of four lines at 3 - 2 = 1.
  EXPECT_EQ(editor.Lines(), (TList{"D:\\x", "c:\\b", "c:\\A", "C:\\a"}));
  EXPECT_EQ(editor.Selected(), 1);
  EXPECT_EQ(editor.EditText(), "c:\\b");
}

TEST(PathListEditor, LinesNamingNoDirectoryAfterExpansionAreMissing) {
  // Takes the place of the disk; the lookup is exact, so the expanded text must match letter for
  // letter.
  std::set<std::string> existing{"C:\\RAD\\Lib", "C:\\Tools"};
  TPathListEditor editor("$(delphi)\\Lib;$(TOOLS);C:\\Gone;$(DELPHI)", "C:\\RAD", {"TOOLS=C:\\Tools"},
                         [&](const std::string& dir) { return existing.count(dir) != 0; });
  EXPECT_FALSE(editor.IsLineMissing(0));
  EXPECT_FALSE(editor.IsLineMissing(1));
  EXPECT_TRUE(editor.IsLineMissing(2));
  EXPECT_TRUE(editor.IsLineMissing(3));

  TTempDir temp;
  // Without a check of its own the editor asks the real disk, so one line names a directory that
  // exists and the other a name nothing created.
  TPathListEditor onDisk(temp.Path() + ";" + temp.Path() + "Nope", "", {});
  EXPECT_FALSE(onDisk.IsLineMissing(0));
  EXPECT_TRUE(onDisk.IsLineMissing(1));
}

}  // namespace
