# Tests of the PE image and the TD32 reader, with the test-only TD32 and PE writer.
include(${PROJECT_SOURCE_DIR}/tools/td32builder/Td32Builder.cmake)

tarvix_add_test(NAME petd32_tests
  SOURCES PeImageTest.cpp Td32ScannerTest.cpp Td32ContractTest.cpp Td32RealFilesTest.cpp
          MapJdbgTestSupport.cpp SmallTd32.cpp
  LIBS tarvix_debuginfo tarvix_td32builder
  LABELS debuginfo petd32)
