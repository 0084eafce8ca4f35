# Fuzzers of the codecs.
tarvix_add_fuzzer(fuzz_decompress_stream SOURCES CodecDecompressStreamFuzzer.cpp LIBS tarvix_codecs)
tarvix_add_fuzzer(fuzz_decompress_string SOURCES CodecDecompressStringFuzzer.cpp LIBS tarvix_codecs)
tarvix_add_fuzzer(fuzz_slz_decode SOURCES CodecSlzFuzzer.cpp LIBS tarvix_codecs)
