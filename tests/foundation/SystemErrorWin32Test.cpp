// The system's own message about a file names the file.
#include <gtest/gtest.h>
#include <windows.h>

#include "foundation/SystemError.h"

namespace {

TEST(SystemError, AMessageAboutAFileNamesIt) {
  std::string message = SysErrorMessageFor(ERROR_BAD_EXE_FORMAT, "C:\\A B\\x.exe");
  EXPECT_NE(message.find("\"C:\\A B\\x.exe\""), std::string::npos) << message;
  EXPECT_EQ(message.find("%1"), std::string::npos) << message;
}

}  // namespace
