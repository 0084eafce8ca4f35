# UMapJdbg: the MAP scanner, the JDBG generator and the JDBG scanner.
add_library(tarvix_debuginfo STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MapScanner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JdbgFormat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JdbgScanner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JdbgGenerator.cpp
)
target_link_libraries(tarvix_debuginfo PUBLIC tarvix_foundation)
