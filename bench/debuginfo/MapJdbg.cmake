# Benchmarks of the MAP and JDBG readers, over a synthetic MAP written at run time and the
# large real .jdbg.
add_library(tarvix_synthmap STATIC ${PROJECT_SOURCE_DIR}/tools/synthmap/SyntheticMap.cpp)
target_include_directories(tarvix_synthmap PUBLIC ${PROJECT_SOURCE_DIR}/tools/synthmap)
add_executable(synthmap ${PROJECT_SOURCE_DIR}/tools/synthmap/SynthMapMain.cpp)
target_link_libraries(synthmap PRIVATE tarvix_synthmap)

add_executable(bench_mapjdbg MapJdbgBench.cpp)
target_compile_definitions(bench_mapjdbg PRIVATE TARVIX_FIXTURES_DIR="${TARVIX_FIXTURES_DIR}")
target_link_libraries(bench_mapjdbg PRIVATE tarvix_debuginfo tarvix_synthmap benchmark::benchmark_main)
