/*
 * Puts the way a profiled program ended into one English sentence, chosen by its Kind. A crash
 * sentence is built up piece by piece, and the exception's name and its location join it only when
 * they are not empty. ExceptionCodeName returns an empty string for a code outside its table, so
 * such a crash is still reported by its number alone.
 */
#include "results/ProgramEnd.h"

#include "foundation/StrUtils.h"

std::string ExceptionCodeName(uint32_t code) {
  switch (code) {
    case 0xC0000005: return "access violation";
    case 0xC0000006: return "in-page error";
    case 0xC00000FD: return "stack overflow";
    case 0xC0000094: return "integer division by zero";
    case 0xC0000095: return "integer overflow";
    case 0xC000001D: return "illegal instruction";
    case 0xC0000096: return "privileged instruction";
    case 0xC000008C: return "array bounds exceeded";
    case 0xC000008E: return "floating-point division by zero";
    case 0xC0000090: return "invalid floating-point operation";
    case 0xC0000091: return "floating-point overflow";
    case 0xC0000409: return "stack buffer overrun";
    case 0xC0000374: return "heap corruption";
    case 0x0EEDFADE: return "Delphi exception";
    case 0xE06D7363: return "C++ exception";
    default: return {};
  }
}

std::string DescribeProgramEnd(const TProgramEnd& end) {
  switch (end.Kind) {
    case TProgramEnd::TKind::Exited:
      // Codes with the top bit set are NTSTATUS values, read in hexadecimal.
      if (end.ExitCode >= 0x80000000u)
        return Format("The program ended with exit code 0x%08X.", static_cast<unsigned>(end.ExitCode));
      return Format("The program ended with exit code %u.", static_cast<unsigned>(end.ExitCode));
    case TProgramEnd::TKind::Crashed: {
      std::string text = Format("The program crashed: exception 0x%08X", static_cast<unsigned>(end.ExceptionCode));
      if (std::string name = ExceptionCodeName(end.ExceptionCode); !name.empty()) text += " (" + name + ")";
      // An address that fits in 32 bits gets 8 digits and a larger one 16: 0x401234 reads
      // 0x00401234, and 0x140001000 reads 0x0000000140001000.
      text += " at 0x" + IntToHex(static_cast<int64_t>(end.ExceptionAddress), end.ExceptionAddress > 0xFFFFFFFFu ? 16 : 8);
      if (!end.ExceptionLocation.empty()) text += " in " + end.ExceptionLocation;
      return text + ".";
    }
    case TProgramEnd::TKind::ClosedByTarvix:
      return "The program was closed by Tarvix.";
    case TProgramEnd::TKind::Unknown:
      break;
  }
  // Reached for Unknown: the empty string tells the caller there is nothing to report.
  return {};
}
