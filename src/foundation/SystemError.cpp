#include "foundation/SystemError.h"

#include "foundation/Exceptions.h"

void RaiseLastOSError() {
  uint32_t code = LastOSErrorCode();
  throw EOSError(SysErrorMessage(code), code);
}

void RaiseWin32Error(const std::string& prefix, uint32_t code) {
  throw EOSError(prefix + "\nWin32: " + SysErrorMessage(code) + " (" + std::to_string(code) + ")", code);
}
