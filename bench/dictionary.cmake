kalmor_add_bench(bench_dictionary SOURCES bench_dictionary.cpp WordGen.h LIBS kalmor_forms kalmor_testing)
