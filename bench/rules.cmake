kalmor_add_bench(bench_rules SOURCES bench_rules.cpp WordGen.h LIBS kalmor_rules)
