# The many-unit commands' files (tools/qbsetup-cli).
qb_fuzzer(fuzz_fleet_files SOURCES fuzz_fleet_files.cpp LIBS qb_cli)
