// What the window tests share: windows need a display (Xvfb under Wine); without one a test
// says so and skips.
#pragma once

#include <gtest/gtest.h>

#include <string>

// False, with the reason, when no window can be created here.
bool CanCreateWindows(std::string& why);

#define SKIP_WITHOUT_WINDOWS()                       \
  do {                                               \
    std::string why;                                 \
    if (!CanCreateWindows(why)) GTEST_SKIP() << why; \
  } while (false)
