# Run by cpack once the package's files are staged: refuses a package without a maintainer and
# adds the Debian changelog, whose trailer names that maintainer.
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER MATCHES "^[^<>]*[^ <>] <[^ <>@]+@[^ <>@]+>$")
    message(FATAL_ERROR
            "The package has no maintainer (\"${CPACK_DEBIAN_PACKAGE_MAINTAINER}\"). Name one: "
            "make package MAINTAINER='Your Name <you@your.domain>', or set DEBFULLNAME and "
            "DEBEMAIL, or configure with -DCPACK_DEBIAN_PACKAGE_MAINTAINER='Name <address>'.")
endif()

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
