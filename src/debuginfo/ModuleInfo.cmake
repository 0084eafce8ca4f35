# UDebugInfo and UZJDBG: the debug information of one module chosen among its sources, and
# the debug data embedded in executables (the "ZJDBG" resource, the "JCLDEBUG" section).
add_library(tarvix_moduleinfo STATIC
  ${CMAKE_CURRENT_LIST_DIR}/UDebugInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JdbgSection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeImageEditing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UZJDBG.cpp
)
if(WIN32)
  target_sources(tarvix_moduleinfo PRIVATE ${CMAKE_CURRENT_LIST_DIR}/EmbedZjdbgWin32.cpp)
else()
  target_sources(tarvix_moduleinfo PRIVATE ${CMAKE_CURRENT_LIST_DIR}/EmbedZjdbgPosix.cpp)
endif()
target_link_libraries(tarvix_moduleinfo PUBLIC tarvix_debuginfo tarvix_codecs tarvix_results)
