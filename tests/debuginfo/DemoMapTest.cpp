// The demo program's generated MAP, read by our own readers: the marked source lines of its hot
// procedures resolve to their unit, procedure, source file and line.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>

#include "debuginfo/JdbgScanner.h"
#include "debuginfo/MapScanner.h"
#include "foundation/FileSystem.h"
#include "foundation/Streams.h"
#include "MapJdbgTestSupport.h"

namespace {

// The line of each "mark: Proc.tag" comment in the demo's sources, with its unit.
struct TMark {
  std::string Unit;
  std::string Proc;
  int32_t Line = 0;
};

std::map<std::string, TMark> ReadMarks(const std::string& sourceDir) {
  std::map<std::string, TMark> marks;
  const std::regex markComment(R"(mark: (\w+)\.(\w+))");
  for (const char* unit : {"Demo", "HotSpot", "Worker", "Report"}) {
    std::ifstream source(sourceDir + "/" + unit + ".c");
    std::string text;
    for (int32_t number = 1; std::getline(source, text); ++number) {
      std::smatch m;
      if (std::regex_search(text, m, markComment)) marks[m[1].str() + "." + m[2].str()] = {unit, m[1], number};
    }
  }
  return marks;
}

// Every offset of the demo's code whose lookup names this unit, procedure and line.
template <class Reader>
bool LineResolves(const Reader& reader, const TMapScanner& map, const TMark& mark) {
  for (const TMapSegment& segment : map.CodeSegments()) {
    for (uint32_t x = segment.CodeStart; x < segment.CodeEnd; ++x) {
      TLookup found = LookUp(reader, x);
      if (found.Line == mark.Line && found.Unit == mark.Unit && found.Proc == mark.Unit + "." + mark.Proc &&
          found.Source == mark.Unit + ".c")
        return true;
    }
  }
  return false;
}

TEST(DemoMap, HotProceduresResolveToTheirMarkedLines) {
  const std::string mapFile = TARVIX_DEMO_MAP;
  if (!FileExists(mapFile))
    GTEST_SKIP() << mapFile << " not found: the Windows build makes it (cmake --preset win32 && cmake --build --preset win32)";
  std::map<std::string, TMark> marks = ReadMarks(TARVIX_DEMO_SOURCES);
  std::vector<uint8_t> text = ReadFileBytes(mapFile);
  TMapScanner map{std::span<const uint8_t>(text)};
  std::string jdbg = JdbgOf({reinterpret_cast<const char*>(text.data()), text.size()}, "Demo");
  TBinDebugScanner jdbgReader(Bytes(jdbg));
  ASSERT_TRUE(jdbgReader.FormatOk());

  for (const char* name : {"CrunchNumbers.loop", "ProcessBlock.loop", "ProcessBlock.call", "SummarizeResults.loop"}) {
    ASSERT_TRUE(marks.count(name)) << name << " is not marked in the demo's sources";
    const TMark& mark = marks[name];
    EXPECT_TRUE(LineResolves(map, map, mark)) << name << " (line " << mark.Line << ") through the MAP";
    EXPECT_TRUE(LineResolves(jdbgReader, map, mark)) << name << " (line " << mark.Line << ") through JDBG";
  }
}

}  // namespace
