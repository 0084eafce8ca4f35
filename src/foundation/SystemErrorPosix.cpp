/*
 * Takes error numbers from errno and their texts from strerror.
 */
#include <cerrno>
#include <cstring>

#include "foundation/SystemError.h"

uint32_t LastOSErrorCode() { return static_cast<uint32_t>(errno); }

std::string SysErrorMessage(uint32_t code) { return std::strerror(static_cast<int>(code)); }
