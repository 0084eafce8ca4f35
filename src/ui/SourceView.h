// The results page's source view: one read-only Scintilla window showing a Delphi unit with
// Pascal highlighting, a line-number gutter, the heat of its lines (their samples, the hot
// ones shaded) and one marked line (the one the selected results point at). The Scintilla
// messages stay inside SourceView.cpp.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class THints;
struct TSourceHeat;

class TSourceView {
 public:
  // A visible child of parent with the given control id; EOSError when it cannot be created.
  TSourceView(HWND parent, int id);
  ~TSourceView();
  TSourceView(const TSourceView&) = delete;
  TSourceView& operator=(const TSourceView&) = delete;

  HWND Handle() const { return handle_; }

  // Replaces the text and clears the mark and the heat.
  void SetText(std::string_view utf8);
  std::string Text() const;
  // The file's text: UTF-8 or UTF-16 with their byte order marks, UTF-8 that is valid as
  // such, else 8-bit text in the system's ANSI code page (what Delphi assumes). False, with
  // the view unchanged, when the file cannot be read.
  bool LoadFile(const std::string& fileName);

  // Scrolls so that line (1-based, brought within the document) is the first one shown.
  void SetTopLine(int line1Based);
  int TopLine() const;
  // Marks the whole of one line: light yellow behind text in the hint colour, and an arrow
  // in the gutter. One line at a time; a line outside the document clears the mark.
  void MarkLine(int line1Based);
  void ClearMark();
  // The marked line (1-based), 0 when none.
  int MarkedLine() const;

  // Shows each line's gutter text in a column before the line numbers, as wide as the widest
  // text, and shades the hot lines behind their text, the stronger the hotter (the column's
  // cell too, so a marked line's heat still shows). The marked line keeps its own look on top.
  // Replaces any earlier heat; lines outside the document are left out.
  void SetHeat(const TSourceHeat& heat);
  void ClearHeat();

  // The gutter holds line numbers when shown; hidden, only its narrow marker column stays.
  void SetLineNumbers(bool shown);
  bool LineNumbers() const { return lineNumbers_; }

  // A located procedure's source: the file from its top line on, its line marked, with the
  // heat made for it; kSourceNotFound where there is no file or it cannot be read. The hint
  // names the file shown. True when it was shown.
  bool ShowLocated(const std::string& file, int32_t line, const std::function<TSourceHeat()>& heat);

  void SetHint(std::string hint);
  const std::string& Hint() const { return hint_; }

 private:
  intptr_t Send(unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0) const;
  void SetUpStyles();
  void UpdateGutter();

  HWND handle_ = nullptr;
  bool lineNumbers_ = true;
  std::string hint_;
  std::unique_ptr<THints> hints_;
};
