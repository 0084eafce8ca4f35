// UTF-8 <-> wide strings at the Win32 boundary (Windows build only).
#pragma once

#include <string>
#include <string_view>

std::wstring ToWide(std::string_view utf8);
std::string FromWide(std::wstring_view wide);
