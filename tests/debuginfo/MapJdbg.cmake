# Tests of the MAP and JDBG readers.
tarvix_add_test(NAME mapjdbg_tests
  SOURCES MapJdbgTestSupport.cpp MapScannerTest.cpp MapJdbgLookupTest.cpp JdbgFormatTest.cpp
          JdbgGeneratorTest.cpp JdbgScannerTest.cpp MapJdbgRealFilesTest.cpp
  LIBS tarvix_debuginfo
  LABELS debuginfo mapjdbg)

# The demo's MAP comes from the Windows build; the test skips, saying so, until it exists.
set(TARVIX_DEMO_MAP "${PROJECT_SOURCE_DIR}/build/win32/demo/Demo.map" CACHE FILEPATH
    "The demo program's generated MAP, read by the demo MAP test")
tarvix_add_test(NAME demo_map_tests
  SOURCES MapJdbgTestSupport.cpp DemoMapTest.cpp
  LIBS tarvix_debuginfo
  LABELS debuginfo)
target_compile_definitions(demo_map_tests PRIVATE TARVIX_DEMO_MAP="${TARVIX_DEMO_MAP}"
                           TARVIX_DEMO_SOURCES="${PROJECT_SOURCE_DIR}/demo")
