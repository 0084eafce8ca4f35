// Arguments joined into one Windows command line, so that the program started with it reads
// back exactly these arguments: the rules of CommandLineToArgvW and of the C run-time's start-up
// code. An argument without blanks or quotes stays bare; any other is quoted, its quotes
// escaped with a backslash and the backslashes before a quote (or before the closing quote)
// doubled; an empty one is "". Delphi's ParamStr knows no escapes: it reads the same text
// alike except for quotes inside an argument and backslashes before the closing quote.
#pragma once

#include <string>
#include <vector>

std::string QuoteArgument(const std::string& argument);

// The arguments quoted, one space between them.
std::string JoinArguments(const std::vector<std::string>& arguments);
