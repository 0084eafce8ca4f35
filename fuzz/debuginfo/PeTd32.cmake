# Fuzzers of the PE image, the TD32 reader and the opening of ".tds" data.
include(${PROJECT_SOURCE_DIR}/tools/td32builder/Td32Builder.cmake)
tarvix_add_fuzzer(fuzz_pe_image SOURCES PeImageFuzzer.cpp LIBS tarvix_debuginfo)
tarvix_add_fuzzer(fuzz_td32_scanner SOURCES Td32ScannerFuzzer.cpp LIBS tarvix_debuginfo)
tarvix_add_fuzzer(fuzz_tds_open SOURCES TdsOpenFuzzer.cpp LIBS tarvix_debuginfo tarvix_td32builder)
