// Date-times as days since 30 December 1899 (the fraction is the time of day), local time.
#pragma once

#include <cstdint>
#include <string>

using TDateTime = double;

struct TDateTimeParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

TDateTime EncodeDateTime(const TDateTimeParts& parts);
TDateTimeParts DecodeDateTime(TDateTime value);
// The current local date-time.
TDateTime Now();
// Delphi-style format letters: yyyy yy mm dd hh nn ss zzz; anything else is copied.
// FormatDateTime("_yyyy.mm.dd_hh.nn.ss", t) gives "_2013.03.03_14.05.09".
std::string FormatDateTime(const std::string& format, TDateTime value);
