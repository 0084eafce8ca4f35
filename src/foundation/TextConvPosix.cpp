#include "foundation/TextConv.h"

// Without a system code page, 8-bit text is read as Windows-1252, the code page of the
// debug data Tarvix meets most.
std::string AnsiToUtf8(std::string_view ansi) { return Cp1252ToUtf8(ansi); }
std::string Utf8ToAnsi(std::string_view utf8) { return Utf8ToCp1252(utf8); }
