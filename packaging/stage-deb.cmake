# Run by cpack on the package's staging tree before it builds the .deb: Debian wants the
# binary stripped of its symbols and of the compiler's notes, and the manual page and the
# changelog compressed with gzip -9n (no name, no time stamp).
set(usr "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${usr}/bin/glowmasterian")
  message(FATAL_ERROR "stage-deb: no ${usr}/bin/glowmasterian in the staging tree")
endif()

file(STRINGS "${CPACK_GLOWMASTERIAN_CHANGELOG}" top LIMIT_COUNT 1)
if(NOT top MATCHES "^glowmasterian \\(${CPACK_PACKAGE_VERSION}\\) ")
  message(FATAL_ERROR "stage-deb: packaging/changelog begins with '${top}'; its first entry "
                      "must be for version ${CPACK_PACKAGE_VERSION}")
endif()

execute_process(COMMAND "${CPACK_GLOWMASTERIAN_STRIP}" --remove-section=.comment
                        --remove-section=.note "${usr}/bin/glowmasterian" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "stage-deb: strip ${usr}/bin/glowmasterian: ${status}")
endif()

function(gzip_into source target)
  execute_process(COMMAND "${CPACK_GLOWMASTERIAN_GZIP}" -9nc "${source}"
                  OUTPUT_FILE "${target}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "stage-deb: gzip ${source}: ${status}")
  endif()
  file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

set(manual "${usr}/${CPACK_GLOWMASTERIAN_MANDIR}/man1/glowmasterian.1")
gzip_into("${manual}" "${manual}.gz")
file(REMOVE "${manual}")
gzip_into("${CPACK_GLOWMASTERIAN_CHANGELOG}" "${usr}/${CPACK_GLOWMASTERIAN_DOCDIR}/changelog.gz")

if(NOT EXISTS "${usr}/${CPACK_GLOWMASTERIAN_DATADIR}/glowmasterian/screenshot.png")
  message(WARNING "stage-deb: the package has no screenshot; run tests/e2e/screenshot_test.sh "
                  "with the absolute path of this build's glowmasterian first")
endif()
