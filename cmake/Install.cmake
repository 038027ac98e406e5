# Installing Korvani like any desktop program, and packaging it as a .deb.
#
#   bin/korvani                      launcher: opens $HOME/Korvani and starts the program there
#   libexec/korvani/korvani          the program; its current directory is the collection
#   share/applications, share/icons/hicolor, share/metainfo, share/man/man1
#
# The launcher finds the program relative to itself, so one build installs under any prefix
# (make install's PREFIX, a DESTDIR, the package's /usr).

include(GNUInstallDirs)

set(KORVANI_APP_ID org.korvani.Korvani)
set(KORVANI_RELEASE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
set(KORVANI_RELEASE_DATE 2026-12-22)
# Where the published screenshots can be fetched; AppStream wants web addresses for them.
set(KORVANI_SCREENSHOT_URL "https://korvani.example/docs" CACHE STRING
    "Web address of the docs/ folder holding the screenshots named in the AppStream metainfo")

set(KORVANI_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/korvani)
set(KORVANI_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(KORVANI_PACKAGING_BINARY_DIR ${CMAKE_BINARY_DIR}/packaging)

# Launcher.
file(RELATIVE_PATH KORVANI_LAUNCHER_TO_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBEXECDIR}/korvani/korvani)
configure_file(${KORVANI_PACKAGING_DIR}/korvani-launcher.sh.in
               ${KORVANI_PACKAGING_BINARY_DIR}/korvani @ONLY)

# Metainfo: one screenshot per window picture present in docs/, in this order.
set(KORVANI_SCREENSHOTS
    "main-window.png|The main window: keywords found by their first letters"
    "note-window.png|A note with its keywords"
    "search-window.png|The notes found by a search through all notes"
    "rename-dialog.png|Renaming a keyword"
    "readin-chooser.png|Choosing a text file to read into a note")
set(KORVANI_METAINFO_SCREENSHOTS "")
set(screenshot_type " type=\"default\"")
foreach(entry IN LISTS KORVANI_SCREENSHOTS)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 picture)
    list(GET entry 1 caption)
    if(EXISTS ${CMAKE_SOURCE_DIR}/docs/${picture})
        string(APPEND KORVANI_METAINFO_SCREENSHOTS
               "    <screenshot${screenshot_type}>\n"
               "      <caption>${caption}</caption>\n"
               "      <image>${KORVANI_SCREENSHOT_URL}/${picture}</image>\n"
               "    </screenshot>\n")
        set(screenshot_type "")
    endif()
endforeach()
if(KORVANI_METAINFO_SCREENSHOTS)
    set(KORVANI_METAINFO_SCREENSHOTS
        "  <screenshots>\n${KORVANI_METAINFO_SCREENSHOTS}  </screenshots>\n")
endif()
configure_file(${KORVANI_PACKAGING_DIR}/${KORVANI_APP_ID}.metainfo.xml.in
               ${KORVANI_PACKAGING_BINARY_DIR}/${KORVANI_APP_ID}.metainfo.xml @ONLY)

# Manual page, compressed the way Debian keeps them.
find_program(KORVANI_GZIP gzip REQUIRED)
add_custom_command(
    OUTPUT ${KORVANI_PACKAGING_BINARY_DIR}/korvani.1.gz
    COMMAND sh -c "\"$1\" -9n -c \"$2\" > \"$3\"" sh ${KORVANI_GZIP}
            ${KORVANI_PACKAGING_DIR}/korvani.1 ${KORVANI_PACKAGING_BINARY_DIR}/korvani.1.gz
    DEPENDS ${KORVANI_PACKAGING_DIR}/korvani.1
    COMMENT "Compressing the manual page"
    VERBATIM)
add_custom_target(korvani_manpage ALL DEPENDS ${KORVANI_PACKAGING_BINARY_DIR}/korvani.1.gz)

if(TARGET korvani)
    install(TARGETS korvani RUNTIME DESTINATION ${KORVANI_PROGRAM_DIR})
    install(PROGRAMS ${KORVANI_PACKAGING_BINARY_DIR}/korvani DESTINATION ${CMAKE_INSTALL_BINDIR})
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

# Debian package: korvani_<version>_<arch>.deb from `make package` (cpack -G DEB).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvani)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Korvani developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "notes filed under keywords, found by their first letters")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Korvani developers <korvani@korvani.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps. Not linked, so named here: the fonts the windows ask
# for, and Qt's SVG plugins, which draw the window icon and the button images.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, libqt6svg6")
# Native windows on Wayland desktops; without it Qt falls back to XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
# CPack puts the summary above this text and indents it for the control file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Korvani is a small desktop notebook for free-form text notes. Every note is
filed under one or more keywords and comes back when the first letters of a
keyword are typed. It searches all notes for a piece of text, edits, finds
text in and prints a note, and reads text files into notes.

The korvani command keeps the collection in ~/Korvani: a settings file, a
keyword index and one plain text file per note.")
include(CPack)
