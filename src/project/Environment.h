// The process's environment block, which the search paths' macros draw on.
#pragma once

#include <string>
#include <vector>

// Every entry as "NAME=value", in the block's order and as the system gives it. Windows keeps
// per-drive directories as entries like "=C:=C:\Work"; they stay in, since a macro's name is
// whatever comes before the first "=".
std::vector<std::string> EnvironmentBlock();
