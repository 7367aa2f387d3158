# The many-unit commands' files (fleet/).
qb_fuzzer(fuzz_fleet_files SOURCES fuzz_fleet_files.cpp LIBS qb_fleet)
target_compile_definitions(fuzz_fleet_files PRIVATE QB_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
