# Background music: what opening a piece costs at start-up, and how fast the
# synthesiser renders.
kalmor_add_bench(bench_music SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_music.cpp LIBS kalmor_music kalmor_fluid)
target_compile_definitions(bench_music PRIVATE KALMOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
