// Which source the view shows for a selection, and where.
#include <gtest/gtest.h>

#include <memory>

#include "results/Entities.h"
#include "resultspage/SourcePosition.h"

namespace {

// Units carry no line and give 0, whereas a module or no entity at all gives no position. Braces
// count only at the start of the name: "TFoo.{x}" stays with its unit, and an unclosed "{Inc.inc"
// yields an empty name rather than the unit's.
TEST(SourcePosition, NameAndLineOfEachKindOfEntity) {
  struct TCase {
    std::shared_ptr<TPrfBaseInfo> Entity;
    std::optional<TSourcePosition> Position;
  } cases[] = {
      {std::make_shared<TPrfUnitInfo>("MyUnit", 5), TSourcePosition{"MyUnit", 0}},
      {std::make_shared<TPrfProcInfo>("TFoo.Bar", 5, "MyUnit", 42), TSourcePosition{"MyUnit", 42}},
      // Code of an include file names it in braces.
      {std::make_shared<TPrfProcInfo>("{Inc.inc}TFoo.Bar", 5, "MyUnit", 42), TSourcePosition{"Inc.inc", 42}},
      {std::make_shared<TPrfProcInfo>("{Inc.inc", 5, "MyUnit", 42), TSourcePosition{"", 42}},
      {std::make_shared<TPrfProcInfo>("TFoo.{x}", 5, "MyUnit", 42), TSourcePosition{"MyUnit", 42}},
      {std::make_shared<TPrfLineInfo>(5, "MyUnit", "{Inc.inc}Helper", 7), TSourcePosition{"Inc.inc", 7}},
      {std::make_shared<TPrfLineInfo>(5, "MyUnit", "TFoo.Bar", 0), TSourcePosition{"MyUnit", 0}},
      {std::make_shared<TPrfModuleInfo>("prog.exe", 5), std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(SourcePositionOf(c.Entity.get()), c.Position) << (c.Entity ? c.Entity->Name : "none");

  // The file the debug information names for the line goes with it.
  auto proc = std::make_shared<TPrfProcInfo>("TFoo.Bar", 5, "MyUnit", 42);
  // Set after construction; the cases above leave it alone and expect a position without a file.
  // The unit's name is kept beside the file, not replaced by it.
  proc->SourceName = "Defines.inc";
  EXPECT_EQ(SourcePositionOf(proc.get()), (TSourcePosition{"MyUnit", 42, "Defines.inc"}));
  auto line = std::make_shared<TPrfLineInfo>(5, "HotSpot", "CrunchNumbers", 7);
  line->SourceName = "HotSpot.c";
  EXPECT_EQ(SourcePositionOf(line.get()), (TSourcePosition{"HotSpot", 7, "HotSpot.c"}));
}

// The first value is the top line shown, the second the line marked. The top is the line less
// three but at least 1: 5 gives 2, 4 gives 1, and 3 stays at 1. Lines of 0 or less show the start
// with mark 0.
TEST(SourcePosition, MarkedLineWithThreeLinesAbove) {
  struct TCase {
    int32_t Line;
    TSourceMark Mark;
  } cases[] = {
      {-5, {1, 0}}, {0, {1, 0}}, {1, {1, 1}}, {3, {1, 3}}, {4, {1, 4}}, {5, {2, 5}}, {120, {117, 120}},
  };
  for (const TCase& c : cases) EXPECT_EQ(SourceMarkOf(c.Line), c.Mark) << c.Line;
}

}  // namespace
