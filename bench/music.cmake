# Background music: what opening a piece costs at start-up, how fast the
# synthesiser renders, and what playing on a private PulseAudio or PipeWire
# costs, idle and with every core busy.
kalmor_add_bench(bench_music SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_music.cpp LIBS kalmor_music kalmor_fluid Qt6::Core)
target_include_directories(bench_music PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(bench_music PRIVATE KALMOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
