# Run by cpack once the package's files are staged: what Debian's policy
# asks of a package beyond them. Man pages and the changelog are
# compressed with gzip -9n (no name or time in the header, so the same
# files give the same package); the copyright file and the lintian
# overrides are copied from packaging/debian.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/vinstall")
file(GLOB pages "${root}/share/man/man1/*.1")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${page}")
  endif()
endforeach()
file(COPY "${CPACK_VINSTALL_PACKAGING_DIR}/copyright" DESTINATION "${doc}")
execute_process(COMMAND gzip -9nc "${CPACK_VINSTALL_PACKAGING_DIR}/changelog"
                OUTPUT_FILE "${doc}/changelog.gz" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on the changelog")
endif()
file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
file(COPY_FILE "${CPACK_VINSTALL_PACKAGING_DIR}/lintian-overrides" "${root}/share/lintian/overrides/vinstall")
