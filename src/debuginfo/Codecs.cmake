# UCompressor: LZRW1/KH, RW1 block streams, SLZ, the ZJDBG string container.
add_library(tarvix_codecs STATIC
  LzrwKh.cpp
  Rw1Stream.cpp
  SlzDecoder.cpp
  UclCodec.cpp
  UCompressor.cpp
)
target_link_libraries(tarvix_codecs PUBLIC tarvix_foundation ucl)
