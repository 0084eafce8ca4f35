#include "engine/DebugProcess.h"

std::string DebuggeeCommandLine(const std::string& fileName, const std::string& parameters) {
  return "\"" + fileName + "\" " + parameters;
}
