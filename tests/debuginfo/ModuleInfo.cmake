# Tests of the module debug information and of the debug data embedded in executables.
tarvix_add_test(NAME moduleinfo_tests
  SOURCES MapJdbgTestSupport.cpp ModuleInfoTestSupport.cpp DebugInfoSourceTest.cpp
          DebugInfoLocateTest.cpp EmbeddedDebugDataTest.cpp SmallTd32.cpp
  LIBS tarvix_moduleinfo tarvix_td32builder
  LABELS debuginfo moduleinfo)

# Embedding into a real Windows program that is then run (Windows build, under Wine).
if(WIN32)
  tarvix_add_test(NAME embed_win32_tests
    SOURCES EmbedWin32Test.cpp MapJdbgTestSupport.cpp ModuleInfoTestSupport.cpp
            ${PROJECT_SOURCE_DIR}/tests/win32/ProcessRunner.cpp
    LIBS tarvix_moduleinfo tarvix_td32builder
    LABELS debuginfo moduleinfo
    TIMEOUT 900)
  target_include_directories(embed_win32_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/win32)
  add_dependencies(embed_win32_tests EchoChild)
  # The program the tests change and run lives beside the test program.
  add_custom_command(TARGET embed_win32_tests POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:EchoChild> $<TARGET_FILE_DIR:embed_win32_tests>
    VERBATIM)
endif()
