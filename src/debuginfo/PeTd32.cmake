# UPeImage and UTD32: PE images and the TD32 debug information reader.
target_sources(tarvix_debuginfo PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/UPeImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UTD32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FirstRangeIndex.cpp
)
