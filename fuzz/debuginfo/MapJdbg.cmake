# Fuzzers of the MAP and JDBG readers.
tarvix_add_fuzzer(fuzz_map_scanner SOURCES MapScannerFuzzer.cpp LIBS tarvix_debuginfo)
tarvix_add_fuzzer(fuzz_jdbg_scanner SOURCES JdbgScannerFuzzer.cpp LIBS tarvix_debuginfo)
