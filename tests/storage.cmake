# The list files, the record store, their behaviour under failing system
# calls, hostile files and a full disk.
foreach(t listfile profilefile faults hostile fulldisk shared untrusted)
  kalmor_add_test(storage_${t}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/storage/tst_storage_${t}.cpp ${CMAKE_CURRENT_LIST_DIR}/storage/StorageTestUtil.h
    LIBS kalmor_storage
    TIMEOUT 120)
endforeach()
