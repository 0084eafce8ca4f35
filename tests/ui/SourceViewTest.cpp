// The source view on a hidden top-level window: its text, the files it reads, scrolling, the
// marked line, the Pascal highlighting, the gutter and the heat of the lines, read back from
// the Scintilla window.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <span>
#include <string>

#include "SciLexer.h"
#include "Scintilla.h"
#include "TestSupport.h"
#include "foundation/Streams.h"
#include "resultspage/SourceHeat.h"
#include "ui/SourceView.h"

namespace {

class SourceViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    if (host_ == nullptr) GTEST_SKIP() << "no display to create windows on (error " << GetLastError() << ")";
    view_ = std::make_unique<TSourceView>(host_, 100);
    MoveWindow(view_->Handle(), 0, 0, 600, 400, FALSE);
  }
  void TearDown() override {
    view_.reset();
    if (host_ != nullptr) DestroyWindow(host_);
  }

  intptr_t Sci(unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0) {
    return SendMessageW(view_->Handle(), message, wParam, lParam);
  }
  // The gutter text of a line (1-based), empty when it has none.
  std::string HeatText(int line1Based) {
    char text[64] = {};
    if (Sci(SCI_MARGINGETTEXT, line1Based - 1) >= static_cast<intptr_t>(sizeof text)) return "(too long)";
    Sci(SCI_MARGINGETTEXT, line1Based - 1, reinterpret_cast<intptr_t>(text));
    return text;
  }
  // The background markers on a line (1-based), as a mask of their numbers.
  int BackgroundMarkers(int line1Based) {
    int marks = static_cast<int>(Sci(SCI_MARKERGET, line1Based - 1));
    int backgrounds = 0;
    for (int marker = 0; marker < 32; ++marker)
      if ((marks >> marker & 1) && Sci(SCI_MARKERSYMBOLDEFINED, marker) == SC_MARK_BACKGROUND)
        backgrounds |= 1 << marker;
    return backgrounds;
  }
  // How far from white the line's gutter cell is.
  int GutterTint(int line1Based) {
    auto back = static_cast<COLORREF>(Sci(SCI_STYLEGETBACK, Sci(SCI_MARGINGETSTYLE, line1Based - 1)));
    return 3 * 255 - GetRValue(back) - GetGValue(back) - GetBValue(back);
  }
  intptr_t HeatWidth() { return Sci(SCI_GETMARGINWIDTHN, kHeatMargin); }

  // The margins from the left: the heat, the line numbers, the mark's arrow.
  static constexpr int kHeatMargin = 0, kNumberMargin = 1, kMarkerMargin = 2;

  // The style the lexer gave the first character of word in the text.
  int StyleOf(const std::string& text, const std::string& word) {
    size_t at = text.find(word);
    EXPECT_NE(at, std::string::npos) << word;
    return static_cast<int>(Sci(SCI_GETSTYLEAT, at));
  }

  HWND host_ = nullptr;
  std::unique_ptr<TSourceView> view_;
};

TLineHeat Hot(int32_t line, const char* text, int shade) {
  TLineHeat heat;
  heat.Line = line;
  heat.Text = text;
  heat.Shade = shade;
  return heat;
}

// Lines 2 to 6 of each shade, and one outside a 20-line document.
TSourceHeat HeatOfEachShade() {
  TSourceHeat heat;
  heat.HasTotals = true;
  heat.Lines = {Hot(2, "0 / 40", 0), Hot(3, "2 / 2", 1), Hot(4, "5 / 9", 2), Hot(5, "8 / 8", 3),
                Hot(6, "10 / 1.2M", 4), Hot(25, "3 / 3", 1)};
  return heat;
}

std::string NumberedLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "Line" + std::to_string(i) + ";\r\n";
  return text;
}

// Text comes back byte for byte, non-ASCII included, and typing cannot change it.
TEST_F(SourceViewTest, TextRoundTripsAndStaysReadOnly) {
  const std::string text = "unit Caf\xC3\xA9;\r\n// Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 \xE2\x9C\x93\r\nend.";
  view_->SetText(text);
  EXPECT_EQ(view_->Text(), text);
  Sci(SCI_REPLACESEL, 0, reinterpret_cast<intptr_t>("typed"));
  SendMessageW(view_->Handle(), WM_CHAR, 'x', 0);
  EXPECT_EQ(view_->Text(), text);
  view_->SetText("");
  EXPECT_EQ(view_->Text(), "");
}

// Each kind of source file arrives as UTF-8; a file that cannot be read changes nothing.
TEST_F(SourceViewTest, LoadFileDecodesSourceFiles) {
  if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page here is " << GetACP() << ", not Windows-1252";
  struct TCase {
    const char* What;
    std::string Bytes;
    std::string Utf8;
  } cases[] = {
      {"Windows-1252", "unit Caf\xE9;\r\n", "unit Caf\xC3\xA9;\r\n"},
      {"UTF-8 without a mark", "unit Caf\xC3\xA9;\r\n", "unit Caf\xC3\xA9;\r\n"},
      {"UTF-8 with its mark", "\xEF\xBB\xBFunit Caf\xC3\xA9;", "unit Caf\xC3\xA9;"},
      {"UTF-16 with its mark", std::string("\xFF\xFEu\0\xE9\0", 6), "u\xC3\xA9"},
  };
  TTempDir temp;
  for (const TCase& c : cases) {
    std::string name = temp.File("Unit1.pas");
    WriteFileBytes(name, std::span(reinterpret_cast<const uint8_t*>(c.Bytes.data()), c.Bytes.size()));
    EXPECT_TRUE(view_->LoadFile(name)) << c.What;
    EXPECT_EQ(view_->Text(), c.Utf8) << c.What;
  }
  view_->MarkLine(1);
  EXPECT_FALSE(view_->LoadFile(temp.File("Missing.pas")));
  EXPECT_EQ(view_->Text(), "u\xC3\xA9");
  EXPECT_EQ(view_->MarkedLine(), 1);
}

// The page shows a line three below the top; the mark covers that line alone.
TEST_F(SourceViewTest, TopLineAndMarkedLine) {
  view_->SetText(NumberedLines(100));
  view_->SetTopLine(50 - 3);
  EXPECT_EQ(view_->TopLine(), 47);
  view_->MarkLine(50);
  ASSERT_EQ(view_->MarkedLine(), 50);
  char line[64] = {};
  ASSERT_LT(Sci(SCI_LINELENGTH, 49), static_cast<intptr_t>(sizeof line));
  Sci(SCI_GETLINE, 49, reinterpret_cast<intptr_t>(line));
  EXPECT_STREQ(line, "Line50;\r\n");

  view_->MarkLine(60);  // one mark at a time
  EXPECT_EQ(view_->MarkedLine(), 60);
  EXPECT_EQ(Sci(SCI_MARKERPREVIOUS, 99, ~0), 59) << "nothing else marked after line 60";
  EXPECT_EQ(Sci(SCI_MARKERNEXT, 0, ~0), 59) << "nothing else marked before line 60";
  view_->MarkLine(200);  // outside the document
  EXPECT_EQ(view_->MarkedLine(), 0);
  view_->MarkLine(10);
  view_->ClearMark();
  EXPECT_EQ(view_->MarkedLine(), 0);
  view_->MarkLine(10);
  view_->SetText(NumberedLines(20));
  EXPECT_EQ(view_->MarkedLine(), 0) << "new text starts unmarked";

  view_->SetText(NumberedLines(100));
  view_->SetTopLine(-5);
  EXPECT_EQ(view_->TopLine(), 1);
  view_->SetTopLine(1000);
  EXPECT_GT(view_->TopLine(), 47);
  EXPECT_LE(view_->TopLine(), 100);
}

// Keywords, in any case, look different from identifiers; strings, numbers and comments too.
TEST_F(SourceViewTest, PascalLexerStylesKeywords) {
  const std::string text =
      "unit Hot;\r\ninterface\r\nprocedure Spin(Count: Integer);\r\nimplementation\r\n"
      "procedure Spin(Count: Integer);\r\nBEGIN\r\n  { busy } Count := $1F + 42; // loop\r\n"
      "  Writeln('done'); Read(Count)\r\nend;\r\nproperty Size: Integer read FSize;\r\nend.\r\n";
  view_->SetText(text);
  Sci(SCI_COLOURISE, 0, -1);
  EXPECT_EQ(StyleOf(text, "procedure"), SCE_PAS_WORD);
  EXPECT_EQ(StyleOf(text, "BEGIN"), SCE_PAS_WORD);
  EXPECT_EQ(StyleOf(text, "Spin"), SCE_PAS_IDENTIFIER);
  EXPECT_EQ(StyleOf(text, "Writeln"), SCE_PAS_IDENTIFIER);
  EXPECT_EQ(StyleOf(text, "{ busy"), SCE_PAS_COMMENT);
  EXPECT_EQ(StyleOf(text, "// loop"), SCE_PAS_COMMENTLINE);
  EXPECT_EQ(StyleOf(text, "'done'"), SCE_PAS_STRING);
  EXPECT_EQ(StyleOf(text, "42"), SCE_PAS_NUMBER);
  EXPECT_EQ(StyleOf(text, "$1F"), SCE_PAS_HEXNUMBER);
  // "read" is a keyword only where a property declares it.
  EXPECT_EQ(StyleOf(text, "Read("), SCE_PAS_IDENTIFIER);
  EXPECT_EQ(StyleOf(text, "read FSize"), SCE_PAS_WORD);
  EXPECT_NE(Sci(SCI_STYLEGETFORE, SCE_PAS_WORD), Sci(SCI_STYLEGETFORE, SCE_PAS_IDENTIFIER));
  EXPECT_TRUE(Sci(SCI_STYLEGETBOLD, SCE_PAS_WORD));
  EXPECT_FALSE(Sci(SCI_STYLEGETBOLD, SCE_PAS_IDENTIFIER));
}

// Shown, the gutter fits the line numbers; hidden, only the narrow marker column is left.
TEST_F(SourceViewTest, LineNumbersToggleTheGutter) {
  auto numbers = [&] { return Sci(SCI_GETMARGINWIDTHN, kNumberMargin); };
  auto markers = [&] { return Sci(SCI_GETMARGINWIDTHN, kMarkerMargin); };
  view_->SetText(NumberedLines(10));
  ASSERT_TRUE(view_->LineNumbers());
  intptr_t shortUnit = numbers();
  EXPECT_GT(shortUnit, 0);
  view_->SetText(NumberedLines(12345));
  EXPECT_GT(numbers(), shortUnit) << "five digits need more room than three";
  view_->SetLineNumbers(false);
  EXPECT_EQ(numbers(), 0);
  EXPECT_GT(markers(), 0);
  EXPECT_LT(markers(), shortUnit);
  view_->SetText(NumberedLines(10));
  EXPECT_EQ(numbers(), 0) << "new text keeps the gutter hidden";
  view_->SetLineNumbers(true);
  EXPECT_EQ(numbers(), shortUnit);
}

// The texts stand before the line numbers, one per line with samples, in a column that fits
// the widest of them; a new heat replaces the old one.
TEST_F(SourceViewTest, HeatTextsBeforeTheLineNumbers) {
  view_->SetText(NumberedLines(20));
  EXPECT_EQ(HeatWidth(), 0) << "no column without heat";
  view_->SetHeat(HeatOfEachShade());
  struct TCase {
    int Line;
    const char* Text;
  } cases[] = {{1, ""}, {2, "0 / 40"}, {3, "2 / 2"}, {6, "10 / 1.2M"}, {7, ""}, {20, ""}};
  for (const TCase& c : cases) EXPECT_EQ(HeatText(c.Line), c.Text) << c.Line;
  EXPECT_EQ(Sci(SCI_GETMARGINTYPEN, kHeatMargin), SC_MARGIN_RTEXT);
  EXPECT_EQ(Sci(SCI_GETMARGINTYPEN, kNumberMargin), SC_MARGIN_NUMBER);
  const intptr_t wide = HeatWidth();
  EXPECT_GE(wide, Sci(SCI_TEXTWIDTH, Sci(SCI_MARGINGETSTYLE, 5), reinterpret_cast<intptr_t>("10 / 1.2M")));

  TSourceHeat narrow;
  narrow.Lines = {Hot(9, "7", 4)};
  view_->SetHeat(narrow);
  EXPECT_EQ(HeatText(6), "") << "the earlier heat is gone";
  EXPECT_EQ(BackgroundMarkers(6), 0) << "the earlier heat is gone";
  EXPECT_EQ(HeatText(9), "7");
  EXPECT_GT(HeatWidth(), 0);
  EXPECT_LT(HeatWidth(), wide);

  view_->ClearHeat();
  EXPECT_EQ(HeatWidth(), 0);
  EXPECT_EQ(HeatText(9), "");
  EXPECT_EQ(BackgroundMarkers(9), 0);
}

// Each shade has its own background behind the line, and a stronger tint in the gutter the
// hotter the line; a line without a shade keeps its text alone.
TEST_F(SourceViewTest, HotLinesShadedByTheirShade) {
  view_->SetText(NumberedLines(20));
  view_->SetHeat(HeatOfEachShade());
  EXPECT_EQ(BackgroundMarkers(2), 0);
  EXPECT_EQ(GutterTint(2), 3 * 255 - GetRValue(Sci(SCI_STYLEGETBACK, STYLE_LINENUMBER)) -
                               GetGValue(Sci(SCI_STYLEGETBACK, STYLE_LINENUMBER)) -
                               GetBValue(Sci(SCI_STYLEGETBACK, STYLE_LINENUMBER)))
      << "an unshaded line's cell is the gutter's own";
  int previousMarkers = 0, previousTint = 0;
  for (int line = 3; line <= 6; ++line) {
    const int markers = BackgroundMarkers(line);
    EXPECT_NE(markers, 0) << line;
    EXPECT_EQ(markers & (markers - 1), 0) << "one background on line " << line;
    EXPECT_NE(markers, previousMarkers) << line;
    EXPECT_GT(GutterTint(line), previousTint) << line;
    previousMarkers = markers;
    previousTint = GutterTint(line);
  }
  for (int line : {1, 7, 20}) EXPECT_EQ(BackgroundMarkers(line), 0) << line;
}

// The marked line looks marked over the hottest shade (Scintilla paints the highest-numbered
// background of a line), and the mark and the heat come and go apart.
TEST_F(SourceViewTest, MarkedLineStaysMarkedOverHeat) {
  view_->SetText(NumberedLines(20));
  view_->MarkLine(10);
  const int markBack = BackgroundMarkers(10);
  ASSERT_NE(markBack, 0);
  view_->SetHeat(HeatOfEachShade());
  EXPECT_EQ(view_->MarkedLine(), 10);
  view_->MarkLine(6);
  ASSERT_EQ(view_->MarkedLine(), 6);
  const int backgrounds = BackgroundMarkers(6);
  EXPECT_NE(backgrounds & markBack, 0);
  EXPECT_LT(backgrounds & ~markBack, markBack) << "the mark's background is painted last";
  EXPECT_EQ(HeatText(6), "10 / 1.2M");

  view_->ClearMark();
  EXPECT_EQ(HeatText(6), "10 / 1.2M");
  EXPECT_NE(BackgroundMarkers(6), 0);
  view_->MarkLine(6);
  view_->ClearHeat();
  EXPECT_EQ(view_->MarkedLine(), 6);
  EXPECT_EQ(BackgroundMarkers(6), markBack);
}

// A new text or file starts cold; a file that cannot be read changes nothing.
TEST_F(SourceViewTest, NewTextClearsTheHeat) {
  TTempDir temp;
  const std::string name = temp.File("Unit1.pas");
  const std::string text = NumberedLines(20);
  WriteFileBytes(name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  for (bool fromFile : {false, true}) {
    view_->SetText(text);
    view_->SetHeat(HeatOfEachShade());
    if (fromFile)
      ASSERT_TRUE(view_->LoadFile(name));
    else
      view_->SetText(text);
    EXPECT_EQ(HeatWidth(), 0) << fromFile;
    EXPECT_EQ(HeatText(6), "") << fromFile;
    EXPECT_EQ(BackgroundMarkers(6), 0) << fromFile;
  }
  view_->SetHeat(HeatOfEachShade());
  EXPECT_FALSE(view_->LoadFile(temp.File("Missing.pas")));
  EXPECT_EQ(HeatText(6), "10 / 1.2M");
}

}  // namespace
