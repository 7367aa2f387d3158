# The many-unit commands' files (fleet/).
qb_fuzzer(fuzz_fleet_files SOURCES fuzz_fleet_files.cpp LIBS qb_fleet)
