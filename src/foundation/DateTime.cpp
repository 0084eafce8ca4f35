/*
 * Converts between calendar fields and a day count with a fraction, and prints such values. Both
 * directions go through a whole-day number counted from 1970, shifted by a constant to the 1899
 * epoch. Formatting decodes the value once and then replaces format letters from left to right.
 */
#include "foundation/DateTime.h"

#include <cmath>

#include "foundation/StrUtils.h"

namespace {

// Days from 1 March of year 0 (proleptic Gregorian) to the given date; Hinnant's algorithm.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the previous year, so a leap day falls at the very end
  // of a year.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: 0 for
  // March, 31 for April, 61 for May.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;  // days since 1970-01-01
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

// Equals -25569, as the epoch lies that many days before 1970-01-01.
const int64_t kDelphiEpochDays = DaysFromCivil(1899, 12, 30);

}  // namespace

TDateTime EncodeDateTime(const TDateTimeParts& p) {
  double days = static_cast<double>(DaysFromCivil(p.Year, static_cast<unsigned>(p.Month), static_cast<unsigned>(p.Day)) -
                                    kDelphiEpochDays);
  double time = (p.Hour * 3600000.0 + p.Minute * 60000.0 + p.Second * 1000.0 + p.MilliSecond) / 86400000.0;
  // Before the epoch Delphi keeps the time of day positive: -1.25 is 29 Dec 1899, 06:00.
  return days >= 0 ? days + time : days - time;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
  TDateTimeParts p;
  // Truncation goes towards zero and the fraction loses its sign, matching the encoder: -1.25
  // splits into day -1 and 0.25, or 06:00.
  double whole = std::trunc(value);
  double fraction = std::fabs(value - whole);
  int64_t ms = std::llround(fraction * 86400000.0);
  if (ms >= 86400000) {  // rounding reached the next day
    ms -= 86400000;
    whole += value >= 0 ? 1 : -1;
  }
  CivilFromDays(static_cast<int64_t>(whole) + kDelphiEpochDays, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.MilliSecond = static_cast<int>(ms % 1000);
  return p;
}

std::string FormatDateTime(const std::string& format, TDateTime value) {
  TDateTimeParts p = DecodeDateTime(value);
  std::string out;
  auto at = [&](size_t i, const char* token) { return format.compare(i, std::char_traits<char>::length(token), token) == 0; };
  // Longer tokens are tried first, since "yy" would otherwise match twice inside "yyyy". A token
  // cut off by the end of the format does not match and is copied as it stands.
  for (size_t i = 0; i < format.size();) {
    if (at(i, "yyyy")) out += Format("%04d", p.Year), i += 4;
    else if (at(i, "yy")) out += Format("%02d", p.Year % 100), i += 2;
    else if (at(i, "mm")) out += Format("%02d", p.Month), i += 2;
    else if (at(i, "dd")) out += Format("%02d", p.Day), i += 2;
    else if (at(i, "hh")) out += Format("%02d", p.Hour), i += 2;
    else if (at(i, "nn")) out += Format("%02d", p.Minute), i += 2;
    else if (at(i, "ss")) out += Format("%02d", p.Second), i += 2;
    else if (at(i, "zzz")) out += Format("%03d", p.MilliSecond), i += 3;
    else out += format[i++];
  }
  return out;
}
