// Which process an attach means, the list of processes as printed, and the thread an attached
// run samples.
#include <gtest/gtest.h>

#include "engine/DebugProcess.h"
#include "engine/ProcessList.h"
#include "foundation/Exceptions.h"

namespace {

const std::vector<TProcessEntry> kProcesses = {
    {8, "System.exe", "", TAddressWidth::Bits64, ""},
    {120, "Demo.exe", "C:\\Demo\\Demo.exe", TAddressWidth::Bits64, ""},
    {4711, "Legacy.EXE", "", TAddressWidth::Bits32, ""},
    {5000, "Twice.exe", "", TAddressWidth::Bits64, ""},
    {15000, "twice.exe", "", TAddressWidth::Bits64, ""},
};

TEST(ProcessList, AnIdOrAUniqueNameFindsTheProcess) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"120", 120},
      {"demo.EXE", 120},   // letter case is not the system's concern
      {"Demo", 120},       // ".exe" may be left out
      {"legacy", 4711},
      {"99999", 99999},    // an id is taken as given: attaching says when no process has it
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(FindAttachTarget(kProcesses, text), id) << text;
}

TEST(ProcessList, NoMatchOrSeveralAreRefusedWithTheCandidates) {
  const struct {
    const char* text;
    std::vector<std::string> inMessage;
  } cases[] = {
      {"Missing.exe", {"No running process is named \"Missing.exe\" (tarvix-cli processes lists them)"}},
      {"Dem", {"No running process"}},      // a part of a name is no match
      {"Demo.exe.exe", {"No running process"}},
      {"twice", {"2 processes are named \"twice\": attach to one by its id:\n 5000  64-bit  Twice.exe\n15000  64-bit  twice.exe"}},
      {"0", {"\"0\" is not a process id"}},
      {"99999999999", {"is not a process id"}},
  };
  for (const auto& c : cases) {
    try {
      FindAttachTarget(kProcesses, c.text);
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const Exception& e) {
      for (const std::string& part : c.inMessage) EXPECT_NE(e.Message().find(part), std::string::npos) << e.Message();
    }
  }
  // The window names its own list.
  try {
    FindAttachTarget(kProcesses, "Missing", "Profiler > Attach to Process...");
    ADD_FAILURE() << "Missing was accepted";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "No running process is named \"Missing\" (Profiler > Attach to Process... lists them)");
  }
}

TEST(ProcessList, OneProcessALineWithAlignedIds) {
  EXPECT_EQ(FormatProcessList(kProcesses),
            "    8  64-bit  System.exe\n"
            "  120  64-bit  Demo.exe\n"
            " 4711  32-bit  Legacy.EXE\n"
            " 5000  64-bit  Twice.exe\n"
            "15000  64-bit  twice.exe\n");
  EXPECT_EQ(FormatProcessList({}), "");
  // Window titles come last, aligned after the longest name; a line without one is unchanged.
  std::vector<TProcessEntry> titled = kProcesses;
  titled[1].Title = "Demo - Untitled";
  titled[2].Title = "Legacy";
  EXPECT_EQ(FormatProcessList(titled),
            "    8  64-bit  System.exe\n"
            "  120  64-bit  Demo.exe    Demo - Untitled\n"
            " 4711  32-bit  Legacy.EXE  Legacy\n"
            " 5000  64-bit  Twice.exe\n"
            "15000  64-bit  twice.exe\n");
}

TEST(ProcessList, TheMainThreadBeganAtTheEntryPointElseItIsTheOldest) {
  constexpr TCodeAddress kEntry = 0x401000;
  const struct {
    const char* what;
    std::vector<TAttachedThread> threads;
    uint32_t chosen;
  } cases[] = {
      {"the entry point's thread, though younger", {{1, 0x7000, 100}, {2, kEntry, 200}, {3, 0x8000, 300}}, 2},
      {"no thread at the entry point: the oldest", {{1, 0x7000, 300}, {2, 0x7000, 100}, {3, 0x8000, 200}}, 2},
      {"unknown ages come last", {{1, 0x7000, 0}, {2, 0x7000, 500}}, 2},
      {"nothing known: the first reported", {{7, 0, 0}, {8, 0, 0}}, 7},
      {"none", {}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseMainThread(c.threads, kEntry), c.chosen) << c.what;
  // With no entry point known, a thread of unknown start is not taken for it.
  EXPECT_EQ(ChooseMainThread({{1, 0, 200}, {2, 0x7000, 100}}, 0), 2u);
}

TEST(ProcessList, AProcessOfTheOtherWidthNamesTheTarvixToUse) {
  const bool own64 = NativeAddressWidth() == TAddressWidth::Bits64;
  const TAddressWidth other = own64 ? TAddressWidth::Bits32 : TAddressWidth::Bits64;
  EXPECT_EQ(WidthMismatchMessage("C:\\Old\\Legacy.exe", NativeAddressWidth()), "");
  std::string message = WidthMismatchMessage("C:\\Old\\Legacy.exe", other);
  const std::string bits = own64 ? "32" : "64";
  EXPECT_EQ(message.find("\"C:\\Old\\Legacy.exe\" is a " + bits + "-bit program: profile it with the " + bits +
                         "-bit Tarvix"),
            0u)
      << message;
}

}  // namespace
