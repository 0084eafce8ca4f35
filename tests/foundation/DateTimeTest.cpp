/*
 * Checks that calendar parts and day counts from 30 December 1899 convert both ways, and that
 * formatting and the clock use the same scale.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/DateTime.h"

namespace {

TEST(DateTime, DaysSince30December1899) {
  struct Case {
    TDateTimeParts parts;
    double value;
  };
  for (const Case& c : {Case{{1899, 12, 30}, 0.0}, Case{{1900, 1, 1}, 2.0}, Case{{2000, 1, 1, 12}, 36526.5},
                        Case{{1899, 12, 29, 6}, -1.25}, Case{{2013, 3, 3, 14, 5, 9}, 41336.586909722}}) {
    // Before day zero the time still counts away from zero: 06:00 on day -1 is -1.25, not -0.75.
    EXPECT_NEAR(EncodeDateTime(c.parts), c.value, 1e-9);
    // 41336.586909722 falls a hair short of 14:05:09, so decoding has to round rather than cut off
    // to give second 9.
    TDateTimeParts back = DecodeDateTime(c.value);
    EXPECT_EQ(back.Year, c.parts.Year);
    EXPECT_EQ(back.Month, c.parts.Month);
    EXPECT_EQ(back.Day, c.parts.Day);
    EXPECT_EQ(back.Hour, c.parts.Hour);
    EXPECT_EQ(back.Minute, c.parts.Minute);
    EXPECT_EQ(back.Second, c.parts.Second);
  }
}

TEST(DateTime, FormatsTheResultsFileStamp) {
  TDateTime t = EncodeDateTime({2013, 3, 3, 14, 5, 9, 7});
  EXPECT_EQ(FormatDateTime("_yyyy.mm.dd_hh.nn.ss", t), "_2013.03.03_14.05.09");
  EXPECT_EQ(FormatDateTime("yy-zzz", t), "13-007");
}

TEST(DateTime, NowIsRecentLocalTime) {
  TDateTime now = Now();
  EXPECT_GT(now, EncodeDateTime({2020, 1, 1}));
  EXPECT_LT(now, EncodeDateTime({2100, 1, 1}));
}

}  // namespace
