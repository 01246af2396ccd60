# Run by CPack on the staged tree of the Debian package, after the install
# rules and before packing (CPACK_PRE_BUILD_SCRIPTS in cmake/Package.cmake).
# Adds the package's changelog and lintian overrides, strips from every
# binary the sections that `strip` keeps but a package has no use for, and
# gives every file and folder the mode a package expects.
set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
if(NOT IS_DIRECTORY ${root}/share)
  message(FATAL_ERROR "DebStaging: no staged tree at ${root}")
endif()

file(COPY_FILE ${CPACK_KALMOR_CHANGELOG} ${root}/share/doc/kalmor/changelog.Debian)
execute_process(COMMAND gzip -9nf ${root}/share/doc/kalmor/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
file(MAKE_DIRECTORY ${root}/share/lintian/overrides)
file(COPY_FILE ${CPACK_KALMOR_LINTIAN_OVERRIDES} ${root}/share/lintian/overrides/kalmor)

# The compiler's version notes (.comment) and the old-style .note section
# carry nothing the program needs.
file(GLOB_RECURSE staged LIST_DIRECTORIES false ${root}/*)
foreach(f ${staged})
  if(IS_SYMLINK ${f})
    continue()
  endif()
  file(READ ${f} magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND ${CPACK_KALMOR_STRIP} --remove-section=.comment --remove-section=.note ${f}
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

# Folders 0755, files 0755 when the build made them executable and 0644
# otherwise, whatever the umask of the checkout or of the build left on them
# (the archive keeps each file's mode; its times are SOURCE_DATE_EPOCH).
execute_process(COMMAND chmod -R u=rwX,go=rX ${root} COMMAND_ERROR_IS_FATAL ANY)
