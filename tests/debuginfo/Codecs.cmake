# Tests of the codecs.
tarvix_add_test(NAME codec_tests
  SOURCES CodecTestData.cpp CodecLzrwKhTest.cpp CodecRw1StreamTest.cpp CodecSlzTest.cpp
          CompressorStringTest.cpp
  LIBS tarvix_codecs
  LABELS debuginfo codecs)
