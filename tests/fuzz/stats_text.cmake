# The statistics' header parsing and query-value encoding, seeded with a few response blocks.
ondrel_fuzz(stats_text SOURCES fuzz_stats_text.cpp LIBS ondrel_stats_core)
