# The machine identity's parsers of device answers and cached registry values.
ondrel_fuzz(machineid SOURCES fuzz_machineid.cpp LIBS ondrel_machineid_core)
