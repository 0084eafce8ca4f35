#include "ui/SourceView.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "ILexer.h"
#include "Lexilla.h"
#include "SciLexer.h"
#include "Scintilla.h"
#include "foundation/Exceptions.h"
#include "foundation/Streams.h"
#include "foundation/SystemError.h"
#include "foundation/TextConv.h"
#include "resultspage/SourceHeat.h"
#include "resultspage/SourcePosition.h"
#include "ui/Controls.h"

namespace {

// Delphi's reserved words and directives, lower case as the lexer compares them. With the
// lexer's smart highlighting (its default) the property specifiers (read, write, index...)
// count only inside property declarations, so variables called "index" stay plain.
constexpr const char* kDelphiKeywords =
    "absolute abstract and array as asm assembler automated begin case cdecl class const constructor "
    "contains delayed deprecated destructor dispid dispinterface div do downto dynamic else end except "
    "experimental export exports external far file final finalization finally for forward function goto "
    "helper if implementation in inherited initialization inline interface is label library message mod "
    "near nil not object of on operator or out overload override package packed pascal platform private "
    "procedure program property protected public published raise record reference register reintroduce "
    "repeat requires resourcestring safecall sealed set shl shr static stdcall strict string then "
    "threadvar to try type unit unsafe until uses var varargs virtual while winapi with xor "
    "add default implements index name nodefault read readonly remove stored write writeonly";

// Scintilla sizes fonts in hundredths of a point; at 96 dpi a point is 4/3 pixel, and
// Scintilla scales to the window's dpi itself.
constexpr int FontSizeForPixels(int pixels96) { return pixels96 * 7200 / 96; }
constexpr int kTextPixels = 13;
constexpr int kLineNumberPixels = 11;
constexpr int kTabWidth = 3;

constexpr COLORREF kMarkBack = 0x80FFFF;  // light yellow
constexpr COLORREF kGutterText = RGB(128, 128, 128);
constexpr COLORREF kKeyword = RGB(0, 0, 128);
constexpr COLORREF kComment = RGB(0, 128, 0);
constexpr COLORREF kDirective = RGB(0, 128, 128);
constexpr COLORREF kString = RGB(163, 21, 21);
constexpr COLORREF kNumber = RGB(128, 0, 128);
constexpr COLORREF kAssembler = RGB(128, 0, 0);

// Light to strong: each shade of heat as a line's background, and behind its gutter text.
constexpr COLORREF kHeatBack[kHeatShades] = {RGB(255, 238, 228), RGB(255, 214, 194), RGB(255, 186, 156),
                                              RGB(255, 156, 118)};

// Margins in order from the left: the heat's texts, the line numbers, the arrow of the
// marked line.
constexpr int kHeatMargin = 0;
constexpr int kNumberMargin = 1;
constexpr int kMarkerMargin = 2;
constexpr int kMarkerColumnPixels = 12;
constexpr int kGutterPadding = 8;
// Markers 0 to 3 shade hot lines; 4 and 5 are the marked line's background and arrow.
// Where a line has several background markers Scintilla paints the highest-numbered one,
// so the mark covers the heat. Indicator 8 (the first one free for containers) gives the
// marked line's text the hint colour.
constexpr int kHeatMarker = 0;
constexpr int kMarkBackMarker = kHeatMarker + kHeatShades;
constexpr int kMarkArrowMarker = kMarkBackMarker + 1;
constexpr int kMarkTextIndicator = INDICATOR_CONTAINER;
// The gutter texts' styles, one per shade (0 unshaded), above those the lexer uses.
constexpr int kHeatTextStyle = 64;

int CALLBACK NoteFontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

// "Courier New", which every Windows has; Wine has none and would give a proportional
// font in its place, so a fixed-pitch one stands in there.
const char* FixedPitchFont() {
  static const char* const face = [] {
    const char* candidates[] = {"Courier New", "Liberation Mono", "DejaVu Sans Mono"};
    HDC screen = GetDC(nullptr);
    const char* found = nullptr;
    for (const char* candidate : candidates) {
      LOGFONTW wanted{};
      wanted.lfCharSet = DEFAULT_CHARSET;
      MultiByteToWideChar(CP_ACP, 0, candidate, -1, wanted.lfFaceName, LF_FACESIZE);
      bool installed = false;
      EnumFontFamiliesExW(screen, &wanted, NoteFontFound, reinterpret_cast<LPARAM>(&installed), 0);
      if (installed) {
        found = candidate;
        break;
      }
    }
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return found != nullptr ? found : candidates[0];
  }();
  return face;
}

void RegisterScintilla() {
  // The class is registered once for the process, in our own module: Scintilla is linked
  // statically, so no DLL registers it for us.
  static const bool registered = Scintilla_RegisterClasses(GetModuleHandleW(nullptr)) != 0;
  (void)registered;
}

// The bytes of a source file as UTF-8.
std::string SourceTextToUtf8(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) {
    std::u16string utf16((bytes.size() - 2) / 2, u'\0');
    for (size_t i = 0; i < utf16.size(); ++i)
      utf16[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 + 2 * i]) |
                                       static_cast<uint8_t>(bytes[3 + 2 * i]) << 8);
    return Utf16ToUtf8(utf16);
  }
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return AnsiToUtf8(bytes);
}

}  // namespace

TSourceView::TSourceView(HWND parent, int id) {
  RegisterScintilla();
  handle_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"Scintilla", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL |
                            WS_HSCROLL, 0, 0, 100, 100, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (handle_ == nullptr) RaiseLastOSError();
  Send(SCI_SETCODEPAGE, SC_CP_UTF8);
  // A viewer: nothing to undo, and a large unit should not keep a copy of itself.
  Send(SCI_SETUNDOCOLLECTION, 0);
  Send(SCI_SETREADONLY, 1);
  Send(SCI_SETTABWIDTH, kTabWidth);
  Send(SCI_SETSCROLLWIDTH, 1);
  Send(SCI_SETSCROLLWIDTHTRACKING, 1);
  Send(SCI_SETILEXER, 0, reinterpret_cast<intptr_t>(CreateLexer("pascal")));
  Send(SCI_SETKEYWORDS, 0, reinterpret_cast<intptr_t>(kDelphiKeywords));
  SetUpStyles();
  UpdateGutter();
}

TSourceView::~TSourceView() {
  // The parent may have taken the window with it already.
  if (handle_ != nullptr && IsWindow(handle_)) DestroyWindow(handle_);
}

intptr_t TSourceView::Send(unsigned message, uintptr_t wParam, intptr_t lParam) const {
  return SendMessageW(handle_, message, wParam, lParam);
}

void TSourceView::SetUpStyles() {
  Send(SCI_STYLESETFONT, STYLE_DEFAULT, reinterpret_cast<intptr_t>(FixedPitchFont()));
  Send(SCI_STYLESETSIZEFRACTIONAL, STYLE_DEFAULT, FontSizeForPixels(kTextPixels));
  Send(SCI_STYLESETFORE, STYLE_DEFAULT, GetSysColor(COLOR_WINDOWTEXT));
  Send(SCI_STYLESETBACK, STYLE_DEFAULT, GetSysColor(COLOR_WINDOW));
  Send(SCI_STYLECLEARALL);  // every style starts from the default one

  auto colour = [&](int style, COLORREF fore, bool bold = false, bool italic = false) {
    Send(SCI_STYLESETFORE, style, fore);
    Send(SCI_STYLESETBOLD, style, bold);
    Send(SCI_STYLESETITALIC, style, italic);
  };
  colour(SCE_PAS_WORD, kKeyword, true);
  colour(SCE_PAS_COMMENT, kComment, false, true);
  colour(SCE_PAS_COMMENT2, kComment, false, true);
  colour(SCE_PAS_COMMENTLINE, kComment, false, true);
  colour(SCE_PAS_PREPROCESSOR, kDirective);
  colour(SCE_PAS_PREPROCESSOR2, kDirective);
  colour(SCE_PAS_STRING, kString);
  colour(SCE_PAS_STRINGEOL, kString);
  colour(SCE_PAS_CHARACTER, kString);
  colour(SCE_PAS_NUMBER, kNumber);
  colour(SCE_PAS_HEXNUMBER, kNumber);
  colour(SCE_PAS_ASM, kAssembler);

  Send(SCI_STYLESETSIZEFRACTIONAL, STYLE_LINENUMBER, FontSizeForPixels(kLineNumberPixels));
  Send(SCI_STYLESETFORE, STYLE_LINENUMBER, kGutterText);
  for (int shade = 0; shade <= kHeatShades; ++shade) {
    const int style = kHeatTextStyle + shade;
    Send(SCI_STYLESETSIZEFRACTIONAL, style, FontSizeForPixels(kLineNumberPixels));
    Send(SCI_STYLESETFORE, style, GetSysColor(COLOR_WINDOWTEXT));
    Send(SCI_STYLESETBACK, style, shade == 0 ? Send(SCI_STYLEGETBACK, STYLE_LINENUMBER) : kHeatBack[shade - 1]);
  }
  for (int shade = 1; shade <= kHeatShades; ++shade) {
    Send(SCI_MARKERDEFINE, kHeatMarker + shade - 1, SC_MARK_BACKGROUND);
    Send(SCI_MARKERSETBACK, kHeatMarker + shade - 1, kHeatBack[shade - 1]);
  }

  Send(SCI_MARKERDEFINE, kMarkBackMarker, SC_MARK_BACKGROUND);
  Send(SCI_MARKERSETBACK, kMarkBackMarker, kMarkBack);
  Send(SCI_MARKERDEFINE, kMarkArrowMarker, SC_MARK_SHORTARROW);
  Send(SCI_MARKERSETFORE, kMarkArrowMarker, kGutterText);
  Send(SCI_MARKERSETBACK, kMarkArrowMarker, kMarkBack);
  Send(SCI_INDICSETSTYLE, kMarkTextIndicator, INDIC_TEXTFORE);
  Send(SCI_INDICSETFORE, kMarkTextIndicator, GetSysColor(COLOR_INFOTEXT));

  Send(SCI_SETMARGINTYPEN, kHeatMargin, SC_MARGIN_RTEXT);
  Send(SCI_SETMARGINMASKN, kHeatMargin, 0);
  Send(SCI_SETMARGINWIDTHN, kHeatMargin, 0);
  Send(SCI_SETMARGINTYPEN, kNumberMargin, SC_MARGIN_NUMBER);
  Send(SCI_SETMARGINMASKN, kNumberMargin, 0);
  Send(SCI_SETMARGINTYPEN, kMarkerMargin, SC_MARGIN_SYMBOL);
  Send(SCI_SETMARGINMASKN, kMarkerMargin, 1 << kMarkArrowMarker);
  Send(SCI_SETMARGINWIDTHN, kMarkerMargin, Scaled(kMarkerColumnPixels));
}

void TSourceView::UpdateGutter() {
  int width = 0;
  if (lineNumbers_) {
    // Room for the widest number in the document, and at least three digits so short
    // units do not make the gutter jump.
    std::string widest(std::max<size_t>(3, std::to_string(Send(SCI_GETLINECOUNT)).size()), '9');
    width = static_cast<int>(Send(SCI_TEXTWIDTH, STYLE_LINENUMBER, reinterpret_cast<intptr_t>(widest.c_str()))) +
            Scaled(kGutterPadding);
  }
  Send(SCI_SETMARGINWIDTHN, kNumberMargin, width);
}

void TSourceView::SetText(std::string_view utf8) {
  ClearMark();
  ClearHeat();
  Send(SCI_SETREADONLY, 0);
  Send(SCI_CLEARALL);
  // APPENDTEXT takes a length: a stray NUL byte in a file does not cut the text short.
  Send(SCI_APPENDTEXT, utf8.size(), reinterpret_cast<intptr_t>(utf8.data()));
  Send(SCI_SETREADONLY, 1);
  Send(SCI_GOTOPOS, 0);
  UpdateGutter();
}

std::string TSourceView::Text() const {
  auto length = static_cast<size_t>(Send(SCI_GETLENGTH));
  const auto* text = reinterpret_cast<const char*>(Send(SCI_GETCHARACTERPOINTER));
  return text != nullptr ? std::string(text, length) : std::string();
}

bool TSourceView::LoadFile(const std::string& fileName) {
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadFileBytes(fileName);
  } catch (const Exception&) {
    return false;
  }
  SetText(SourceTextToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  return true;
}

void TSourceView::SetTopLine(int line1Based) {
  int lines = static_cast<int>(Send(SCI_GETLINECOUNT));
  int line = std::clamp(line1Based, 1, std::max(lines, 1)) - 1;
  Send(SCI_SETFIRSTVISIBLELINE, Send(SCI_VISIBLEFROMDOCLINE, line));
}

int TSourceView::TopLine() const {
  return static_cast<int>(Send(SCI_DOCLINEFROMVISIBLE, Send(SCI_GETFIRSTVISIBLELINE))) + 1;
}

void TSourceView::MarkLine(int line1Based) {
  ClearMark();
  if (line1Based < 1 || line1Based > Send(SCI_GETLINECOUNT)) return;
  int line = line1Based - 1;
  Send(SCI_MARKERADD, line, kMarkBackMarker);
  Send(SCI_MARKERADD, line, kMarkArrowMarker);
  intptr_t start = Send(SCI_POSITIONFROMLINE, line);
  Send(SCI_SETINDICATORCURRENT, kMarkTextIndicator);
  Send(SCI_INDICATORFILLRANGE, start, Send(SCI_GETLINEENDPOSITION, line) - start);
}

void TSourceView::ClearMark() {
  Send(SCI_MARKERDELETEALL, kMarkBackMarker);
  Send(SCI_MARKERDELETEALL, kMarkArrowMarker);
  Send(SCI_SETINDICATORCURRENT, kMarkTextIndicator);
  Send(SCI_INDICATORCLEARRANGE, 0, Send(SCI_GETLENGTH));
}

int TSourceView::MarkedLine() const {
  intptr_t line = Send(SCI_MARKERNEXT, 0, 1 << kMarkBackMarker);
  return line < 0 ? 0 : static_cast<int>(line) + 1;
}

void TSourceView::SetHeat(const TSourceHeat& heat) {
  ClearHeat();
  const intptr_t lines = Send(SCI_GETLINECOUNT);
  int widest = 0;
  for (const TLineHeat& line : heat.Lines) {
    if (line.Line < 1 || line.Line > lines || line.Text.empty()) continue;
    const uintptr_t at = static_cast<uintptr_t>(line.Line) - 1;
    const int shade = std::clamp(line.Shade, 0, kHeatShades);
    Send(SCI_MARGINSETTEXT, at, reinterpret_cast<intptr_t>(line.Text.c_str()));
    Send(SCI_MARGINSETSTYLE, at, kHeatTextStyle + shade);
    if (shade > 0) Send(SCI_MARKERADD, at, kHeatMarker + shade - 1);
    widest = std::max(widest, static_cast<int>(Send(SCI_TEXTWIDTH, kHeatTextStyle,
                                                    reinterpret_cast<intptr_t>(line.Text.c_str()))));
  }
  Send(SCI_SETMARGINWIDTHN, kHeatMargin, widest > 0 ? widest + Scaled(kGutterPadding) : 0);
}

void TSourceView::ClearHeat() {
  Send(SCI_MARGINTEXTCLEARALL);
  for (int shade = 1; shade <= kHeatShades; ++shade) Send(SCI_MARKERDELETEALL, kHeatMarker + shade - 1);
  Send(SCI_SETMARGINWIDTHN, kHeatMargin, 0);
}

void TSourceView::SetLineNumbers(bool shown) {
  lineNumbers_ = shown;
  UpdateGutter();
}

bool TSourceView::ShowLocated(const std::string& file, int32_t line, const std::function<TSourceHeat()>& heat) {
  if (file.empty() || !LoadFile(file)) {
    SetText(kSourceNotFound);
    SetTopLine(1);
    SetHint("");
    return false;
  }
  SetHeat(heat());
  TSourceMark mark = SourceMarkOf(line);
  SetTopLine(mark.TopLine);
  if (mark.MarkedLine > 0)
    MarkLine(mark.MarkedLine);
  else
    ClearMark();
  SetHint(file);
  return true;
}

void TSourceView::SetHint(std::string hint) {
  hint_ = std::move(hint);
  // The tooltip control is made only for a view that gets a hint.
  if (hints_ == nullptr && hint_.empty()) return;
  if (hints_ == nullptr) hints_ = std::make_unique<THints>(GetParent(handle_));
  hints_->Set(handle_, hint_);
}
