# Installing Korvani like any desktop program, and packaging it as a .deb.
#
#   bin/korvani                      the command: `korvani [DIRECTORY]`, ~/Korvani without one
#   libexec/korvani/korvani          the program; it moves to the collection it is given, and
#                                    without one works on its current directory
#   share/applications, share/icons/hicolor, share/metainfo, share/man/man1
#
# The launcher names the program by the absolute path it was installed to, and falls back to
# the same place relative to itself, so a copied launcher and a moved tree (a staging DESTDIR,
# the package's /usr) both find it.

include(GNUInstallDirs)

set(KORVANI_APP_ID org.korvani.Korvani)
set(KORVANI_RELEASE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
set(KORVANI_RELEASE_DATE 2026-12-22)
set(KORVANI_RELEASE_DATE_RFC2822 "Tue, 22 Dec 2026 12:00:00 +0000")
# AppStream fetches screenshots from the web, so they are listed only where they are published.
# Build folders configured before keep the placeholders these once defaulted to; they go.
if(KORVANI_SCREENSHOT_URL STREQUAL "https://korvani.example/docs")
    unset(KORVANI_SCREENSHOT_URL CACHE)
endif()
if(CPACK_DEBIAN_PACKAGE_MAINTAINER STREQUAL "The Korvani developers <korvani@korvani.example>")
    unset(CPACK_DEBIAN_PACKAGE_MAINTAINER CACHE)
endif()
set(KORVANI_SCREENSHOT_URL "" CACHE STRING
    "Web address of a published copy of docs/ holding the screenshots; none are listed without one")
set(KORVANI_HOMEPAGE "" CACHE STRING "Web address of the project's home page, if it has one")
option(KORVANI_HARDENING "Build the program with Debian's hardening flags" ON)

set(KORVANI_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/korvani)
set(KORVANI_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(KORVANI_PACKAGING_BINARY_DIR ${CMAKE_BINARY_DIR}/packaging)

# An address a reader could actually open: none of the names kept for examples and tests.
function(korvani_is_real_address url out)
    set(real FALSE)
    if(url MATCHES "^https?://([^/:]+)")
        string(TOLOWER "${CMAKE_MATCH_1}" host)
        if(NOT host MATCHES "(^|\\.)(example(\\.(com|net|org))?|invalid|test|localhost)$")
            set(real TRUE)
        endif()
    endif()
    set(${out} ${real} PARENT_SCOPE)
endfunction()

# --- the program -----------------------------------------------------------------------------
if(TARGET korvani)
    target_compile_definitions(korvani PRIVATE KORVANI_RELEASE="${KORVANI_RELEASE_VERSION}"
                                               KORVANI_PACKAGE_VERSION="${PROJECT_VERSION}")
    # Debian's hardening (dpkg-buildflags with hardening=+all) for everything the program is
    # made of. Fortification needs the optimiser, so a Debug build goes without it.
    if(KORVANI_HARDENING AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        foreach(part korvani korvani_windows korvani_platform korvani_catalogue korvani_parallel
                     korvani_storage)
            if(TARGET ${part})
                target_compile_options(
                    ${part} PRIVATE -fstack-protector-strong -fstack-clash-protection
                                    $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
            endif()
        endforeach()
        target_link_options(korvani PRIVATE -Wl,-z,relro -Wl,-z,now)
    endif()
endif()

# --- launcher --------------------------------------------------------------------------------
# Made at configure time with its relative path; the absolute one is written into the
# installed copy, since only the install knows its prefix (make install's, cpack's /usr).
file(RELATIVE_PATH KORVANI_LAUNCHER_TO_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBEXECDIR}/korvani/korvani)
set(KORVANI_PROGRAM_PATH "@KORVANI_PROGRAM_PATH@")
configure_file(${KORVANI_PACKAGING_DIR}/korvani-launcher.sh.in
               ${KORVANI_PACKAGING_BINARY_DIR}/korvani @ONLY)

# --- metainfo --------------------------------------------------------------------------------
set(KORVANI_SCREENSHOTS
    "main-window.png|The main window: keywords found by their first letters"
    "note-window.png|A note with its keywords"
    "search-window.png|The notes found by a search through all notes"
    "found-note.png|A note opened from a search, the searched word marked"
    "rename-dialog.png|Renaming a keyword"
    "readin-chooser.png|Choosing a text file to read into a note")
set(KORVANI_METAINFO_SCREENSHOTS "")
korvani_is_real_address("${KORVANI_SCREENSHOT_URL}" screenshots_published)
if(KORVANI_SCREENSHOT_URL AND NOT screenshots_published)
    message(WARNING "KORVANI_SCREENSHOT_URL is not a published web address "
                    "(${KORVANI_SCREENSHOT_URL}); the metainfo lists no screenshots")
endif()
if(screenshots_published)
    string(REGEX REPLACE "/+$" "" screenshot_base "${KORVANI_SCREENSHOT_URL}")
    set(screenshot_type " type=\"default\"")
    foreach(entry IN LISTS KORVANI_SCREENSHOTS)
        string(REPLACE "|" ";" entry "${entry}")
        list(GET entry 0 picture)
        list(GET entry 1 caption)
        if(EXISTS ${CMAKE_SOURCE_DIR}/docs/${picture})
            string(APPEND KORVANI_METAINFO_SCREENSHOTS
                   "    <screenshot${screenshot_type}>\n"
                   "      <caption>${caption}</caption>\n"
                   "      <image>${screenshot_base}/${picture}</image>\n"
                   "    </screenshot>\n")
            set(screenshot_type "")
        endif()
    endforeach()
endif()
if(KORVANI_METAINFO_SCREENSHOTS)
    set(KORVANI_METAINFO_SCREENSHOTS
        "  <screenshots>\n${KORVANI_METAINFO_SCREENSHOTS}  </screenshots>\n")
endif()
set(KORVANI_METAINFO_URLS "")
if(KORVANI_HOMEPAGE)
    set(KORVANI_METAINFO_URLS "  <url type=\"homepage\">${KORVANI_HOMEPAGE}</url>\n")
endif()
configure_file(${KORVANI_PACKAGING_DIR}/${KORVANI_APP_ID}.metainfo.xml.in
               ${KORVANI_PACKAGING_BINARY_DIR}/${KORVANI_APP_ID}.metainfo.xml @ONLY)

# --- manual page, compressed the way Debian keeps them ----------------------------------------
find_program(KORVANI_GZIP gzip REQUIRED)
add_custom_command(
    OUTPUT ${KORVANI_PACKAGING_BINARY_DIR}/korvani.1.gz
    COMMAND sh -c "\"$1\" -9n -c \"$2\" > \"$3\"" sh ${KORVANI_GZIP}
            ${KORVANI_PACKAGING_DIR}/korvani.1 ${KORVANI_PACKAGING_BINARY_DIR}/korvani.1.gz
    DEPENDS ${KORVANI_PACKAGING_DIR}/korvani.1
    COMMENT "Compressing the manual page"
    VERBATIM)
add_custom_target(korvani_manpage ALL DEPENDS ${KORVANI_PACKAGING_BINARY_DIR}/korvani.1.gz)

# --- install rules ---------------------------------------------------------------------------
if(TARGET korvani)
    install(TARGETS korvani RUNTIME DESTINATION ${KORVANI_PROGRAM_DIR})
    install(PROGRAMS ${KORVANI_PACKAGING_BINARY_DIR}/korvani DESTINATION ${CMAKE_INSTALL_BINDIR})
    # Each install writes its own copy in place, so two installs at once cannot mix prefixes.
    install(CODE "
        set(launcher \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/korvani\")
        set(program \"\${CMAKE_INSTALL_PREFIX}/${KORVANI_PROGRAM_DIR}/korvani\")
        string(REPLACE \"'\" \"'\\\\''\" program \"\${program}\")
        file(READ \"\${launcher}\" text)
        string(REPLACE \"@KORVANI_PROGRAM_PATH@\" \"\${program}\" text \"\${text}\")
        file(WRITE \"\${launcher}\" \"\${text}\")
    ")
endif()
install(FILES ${KORVANI_PACKAGING_DIR}/${KORVANI_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/korvani.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${KORVANI_APP_ID}.svg)
install(FILES ${KORVANI_PACKAGING_BINARY_DIR}/${KORVANI_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${KORVANI_PACKAGING_BINARY_DIR}/korvani.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvani
        RENAME copyright)

# --- Debian package: korvani_<version>_<arch>.deb from `make package` (cpack -G DEB) -----------
# The maintainer is whoever builds the package: one named with -DCPACK_DEBIAN_PACKAGE_MAINTAINER,
# else Debian's DEBEMAIL (with DEBFULLNAME, or as "Name <address>"), else the source tree's git
# identity. What the build found is looked up again at every configure, so a DEBEMAIL set after
# the first one counts; a maintainer named on purpose stays. Without one the package is refused
# (debian-maintainer.cmake), so no package goes out under a made-up address.
set(maintainer "")
string(STRIP "$ENV{DEBEMAIL}" deb_address)
string(STRIP "$ENV{DEBFULLNAME}" deb_name)
if(deb_address MATCHES "^(.*[^ ]) *<([^<>]+)>$")
    set(deb_address "${CMAKE_MATCH_2}")
    if(deb_name STREQUAL "")
        set(deb_name "${CMAKE_MATCH_1}")
    endif()
endif()
if(NOT deb_name STREQUAL "" AND NOT deb_address STREQUAL "")
    set(maintainer "${deb_name} <${deb_address}>")
else()
    find_program(KORVANI_GIT git)
    if(KORVANI_GIT)
        execute_process(COMMAND ${KORVANI_GIT} -C ${CMAKE_SOURCE_DIR} config user.name
                        OUTPUT_VARIABLE git_name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        execute_process(COMMAND ${KORVANI_GIT} -C ${CMAKE_SOURCE_DIR} config user.email
                        OUTPUT_VARIABLE git_email OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(git_name AND git_email)
            set(maintainer "${git_name} <${git_email}>")
        endif()
    endif()
endif()
# Build folders configured before cached the maintainer they found as if it had been named.
get_property(maintainer_doc CACHE CPACK_DEBIAN_PACKAGE_MAINTAINER PROPERTY HELPSTRING)
if(maintainer_doc STREQUAL "Maintainer field of the Debian package: Name <address>")
    unset(CPACK_DEBIAN_PACKAGE_MAINTAINER CACHE)
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "" CACHE STRING
    "Maintainer of the Debian package, Name <address>; empty: DEBEMAIL or the git identity")
if(CPACK_DEBIAN_PACKAGE_MAINTAINER STREQUAL ""
   OR CPACK_DEBIAN_PACKAGE_MAINTAINER STREQUAL "$CACHE{KORVANI_FOUND_MAINTAINER}")
    set_property(CACHE CPACK_DEBIAN_PACKAGE_MAINTAINER PROPERTY VALUE "${maintainer}")
endif()
set(KORVANI_FOUND_MAINTAINER "${maintainer}" CACHE INTERNAL
    "The maintainer the last configure found, replaced by the next one's")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvani)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Korvani developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "notes filed under keywords, found by their first letters")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
# Installed through a DESTDIR, so the install sees the package's own prefix, which the
# launcher names.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(KORVANI_HOMEPAGE)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KORVANI_HOMEPAGE})
endif()
# The libraries come from dpkg-shlibdeps. Not linked, so named here: the fonts the windows ask
# for, and Qt's SVG plugins, which draw the window icon and the button images.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, libqt6svg6")
# Native windows on Wayland desktops (else XWayland), and the closest free relatives of the
# serif faces the windows name; without them a Liberation serif stands in.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, fonts-urw-base35, fonts-ebgaramond")
# CPack puts the summary above this text and indents it for the control file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Korvani is a small desktop notebook for free-form text notes. Every note is
filed under one or more keywords and comes back when the first letters of a
keyword are typed. It searches all notes for a piece of text, edits, finds
text in and prints a note, and reads text files into notes.

The korvani command keeps the collection in ~/Korvani, or in the directory it
is given: a settings file, a keyword index and one plain text file per note.")
# Refuses a package without a maintainer before anything is staged, and adds the Debian changelog
# once the package's files are.
set(CPACK_PROJECT_CONFIG_FILE ${KORVANI_PACKAGING_DIR}/debian-maintainer.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${KORVANI_PACKAGING_DIR}/debian-changelog.cmake)
set(CPACK_KORVANI_CHANGELOG_TEMPLATE ${KORVANI_PACKAGING_DIR}/changelog.Debian.in)
set(CPACK_KORVANI_RELEASE_DATE ${KORVANI_RELEASE_DATE_RFC2822})
set(CPACK_KORVANI_GZIP ${KORVANI_GZIP})
include(CPack)
