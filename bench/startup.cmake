# Start-up time and peak memory of the game beside a bare Qt window:
# bench/startup/run.sh drives these two programs and the game.
add_executable(bench_bare_window startup/bare_window.cpp)
target_link_libraries(bench_bare_window PRIVATE Qt6::Widgets)
target_include_directories(bench_bare_window PRIVATE ${CMAKE_SOURCE_DIR})
add_executable(bench_startup_measure startup/measure.cpp)
