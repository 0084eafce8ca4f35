# The test-only TD32 and PE writer, used by the tests and the fuzzers.
if(NOT TARGET tarvix_td32builder)
  add_library(tarvix_td32builder STATIC ${CMAKE_CURRENT_LIST_DIR}/Td32Builder.cpp)
  target_include_directories(tarvix_td32builder PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(tarvix_td32builder PUBLIC tarvix_foundation)
endif()
