# Writes the manual page with the paths of this installation and installs it
# compressed; run from the install rules (cmake/Install.cmake), which set
# the KALMOR_* variables, with CMAKE_INSTALL_PREFIX the prefix in use.
foreach(dir GAMEDATADIR LIBEXECDIR DOCDIR MAN_DESTINATION)
  cmake_path(ABSOLUTE_PATH KALMOR_${dir} BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
    NORMALIZE OUTPUT_VARIABLE KALMOR_FULL_${dir})
endforeach()
configure_file(${KALMOR_MAN_SOURCE} ${KALMOR_MAN_WORK}/kalmor.6 @ONLY)
execute_process(COMMAND gzip -9nf ${KALMOR_MAN_WORK}/kalmor.6 COMMAND_ERROR_IS_FATAL ANY)
file(INSTALL DESTINATION ${KALMOR_FULL_MAN_DESTINATION} TYPE FILE FILES ${KALMOR_MAN_WORK}/kalmor.6.gz)
