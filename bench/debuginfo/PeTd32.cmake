# Benchmark of the TD32 reader on the real Delphi program, against a MAP of the same facts.
add_executable(bench_td32 Td32Bench.cpp)
target_compile_definitions(bench_td32 PRIVATE TARVIX_FIXTURES_DIR="${TARVIX_FIXTURES_DIR}")
target_link_libraries(bench_td32 PRIVATE tarvix_debuginfo benchmark::benchmark_main)
