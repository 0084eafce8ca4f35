# Benchmarks of the codecs: LZRW1/KH against zlib level 1, and our UCL calls against the
# library's own.
find_package(ZLIB REQUIRED)
add_executable(bench_codecs CodecBench.cpp)
target_link_libraries(bench_codecs PRIVATE tarvix_codecs ZLIB::ZLIB benchmark::benchmark_main)
target_compile_definitions(bench_codecs PRIVATE TARVIX_FIXTURES_DIR="${TARVIX_FIXTURES_DIR}")
