// Exception classes that carry the system's own message texts.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }
  // The Delphi-style class name, shown in diagnostic log lines.
  virtual const char* ClassName() const { return "Exception"; }

 private:
  std::string message_;
};

#define TARVIX_EXCEPTION_CLASS(Name, Base)                         \
  class Name : public Base {                                       \
   public:                                                         \
    using Base::Base;                                              \
    const char* ClassName() const override { return #Name; }       \
  }

TARVIX_EXCEPTION_CLASS(EAssertionFailed, Exception);
TARVIX_EXCEPTION_CLASS(EFilerException, Exception);
TARVIX_EXCEPTION_CLASS(EReadError, EFilerException);
TARVIX_EXCEPTION_CLASS(EWriteError, EFilerException);
TARVIX_EXCEPTION_CLASS(EStreamError, Exception);
TARVIX_EXCEPTION_CLASS(EConvertError, Exception);

// A failure of the operating system: its message text and error number.
class EOSError : public Exception {
 public:
  EOSError(std::string message, uint32_t errorCode)
      : Exception(std::move(message)), errorCode_(errorCode) {}
  const char* ClassName() const override { return "EOSError"; }
  uint32_t ErrorCode() const { return errorCode_; }

 private:
  uint32_t errorCode_;
};

// Raises EAssertionFailed "<text> (<unit>, line <n>)", the unit being the source file's
// base name without extension.
[[noreturn]] void RaiseAssertion(const char* file, int line, const char* text = "Assertion failure");

// Internal consistency checks; they stay on in release builds.
#define TARVIX_ASSERT(cond) \
  do { if (!(cond)) ::RaiseAssertion(__FILE__, __LINE__); } while (0)
#define TARVIX_ASSERT_MSG(cond, text) \
  do { if (!(cond)) ::RaiseAssertion(__FILE__, __LINE__, text); } while (0)
