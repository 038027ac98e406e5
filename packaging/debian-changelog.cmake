# Run by cpack once the package's files are staged: adds the Debian changelog, whose trailer names
# the maintainer debian-maintainer.cmake has let through.
set(doc "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/korvani")
if(NOT IS_DIRECTORY "${doc}")
    message(FATAL_ERROR "no staged documentation folder at ${doc}")
endif()
# A version without a Debian revision makes a native package, whose changelog is changelog.gz.
configure_file("${CPACK_KORVANI_CHANGELOG_TEMPLATE}" "${doc}/changelog" @ONLY)
execute_process(COMMAND "${CPACK_KORVANI_GZIP}" -9nf "${doc}/changelog" RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cannot compress ${doc}/changelog")
endif()
