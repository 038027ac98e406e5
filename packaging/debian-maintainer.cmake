# Refuses a package without a maintainer. Read by cpack before it stages anything, and run by
# `make package` (cmake -DCPACK_DEBIAN_PACKAGE_MAINTAINER=... -P) before it builds anything, so
# the refusal is the last thing the package's make prints. One line, not wrapped, since the
# example is to be copied.
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER MATCHES "^[^<>]*[^ <>] <[^ <>@]+@[^ <>@]+>$")
    message(FATAL_ERROR
            " The package has no maintainer (\"${CPACK_DEBIAN_PACKAGE_MAINTAINER}\"). Name one: "
            "make package MAINTAINER='Your Name <you@your.domain>', or set DEBFULLNAME and "
            "DEBEMAIL, or configure with -DCPACK_DEBIAN_PACKAGE_MAINTAINER='Name <address>'.")
endif()
