# Tests of the MAP and JDBG readers.
tarvix_add_test(NAME mapjdbg_tests
  SOURCES MapJdbgTestSupport.cpp MapScannerTest.cpp MapJdbgLookupTest.cpp JdbgFormatTest.cpp
          JdbgGeneratorTest.cpp JdbgScannerTest.cpp MapJdbgRealFilesTest.cpp
  LIBS tarvix_debuginfo
  LABELS debuginfo mapjdbg)
