# Fuzzer of the embedding of debug data into executables and of reading it back.
tarvix_add_fuzzer(fuzz_embedded_data SOURCES EmbeddedDataFuzzer.cpp LIBS tarvix_moduleinfo)
