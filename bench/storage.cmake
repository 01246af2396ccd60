# Reading and rewriting a large list file beside the plainest code that does
# the same I/O.
kalmor_add_bench(bench_listfile
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_listfile.cpp
  LIBS kalmor_storage)
