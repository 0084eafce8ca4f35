// The source view on a hidden top-level window: its text, the files it reads, scrolling, the
// marked line, the Pascal highlighting and the gutter, read back from the Scintilla window.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <span>
#include <string>

#include "SciLexer.h"
#include "Scintilla.h"
#include "TestSupport.h"
#include "foundation/Streams.h"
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
  // The style the lexer gave the first character of word in the text.
  int StyleOf(const std::string& text, const std::string& word) {
    size_t at = text.find(word);
    EXPECT_NE(at, std::string::npos) << word;
    return static_cast<int>(Sci(SCI_GETSTYLEAT, at));
  }

  HWND host_ = nullptr;
  std::unique_ptr<TSourceView> view_;
};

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
  auto numbers = [&] { return Sci(SCI_GETMARGINWIDTHN, 0); };
  auto markers = [&] { return Sci(SCI_GETMARGINWIDTHN, 1); };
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

}  // namespace
