# What `cmake --install` puts where, and the Debian package CPack builds from it
# (scripts/package). Paths follow the GNU layout under the prefix (/usr in the package).
include(GNUInstallDirs)

install(TARGETS nimbath duatsim nimbath-radar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages, compressed as Debian installs them.
set(NIMBATH_MAN_PAGES nimbath duatsim nimbath-radar)
set(NIMBATH_MAN_GZ)
foreach(page ${NIMBATH_MAN_PAGES})
  set(src ${CMAKE_SOURCE_DIR}/man/${page}.1)
  set(gz ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "gzip -9 -n -c \"$1\" >\"$2\"" sh ${src} ${gz}
    DEPENDS ${src} VERBATIM)
  list(APPEND NIMBATH_MAN_GZ ${gz})
endforeach()
add_custom_target(nimbath_man_pages ALL DEPENDS ${NIMBATH_MAN_GZ})
install(FILES ${NIMBATH_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The simulator's scenarios and an example configuration.
file(GLOB NIMBATH_SCENARIOS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sim/scenarios/*.txt)
install(FILES ${NIMBATH_SCENARIOS} DESTINATION ${CMAKE_INSTALL_DATADIR}/nimbath/scenarios)
install(FILES ${CMAKE_SOURCE_DIR}/examples/NMB.CNF ${CMAKE_SOURCE_DIR}/examples/NMB.LST
  DESTINATION ${CMAKE_INSTALL_DATADIR}/nimbath)

# The package's maintainer: here only. The Debian changelog's trailer is made from it too.
set(NIMBATH_MAINTAINER "NIMBATH developers <nimbath@users.noreply.github.com>")

# /usr/share/doc/nimbath: a README written for the installed programs (the tree's README.md
# speaks of build/ paths and of files the package does not hold), the licence in Debian's
# machine-readable form, and the changelog, compressed as Debian installs it (a native version
# such as 1.0.0 has changelog.gz).
configure_file(${CMAKE_SOURCE_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
set(NIMBATH_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${NIMBATH_CHANGELOG_GZ}
  COMMAND sh -c "gzip -9 -n -c \"$1\" >\"$2\"" sh ${CMAKE_BINARY_DIR}/debian/changelog
    ${NIMBATH_CHANGELOG_GZ}
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog VERBATIM)
add_custom_target(nimbath_changelog ALL DEPENDS ${NIMBATH_CHANGELOG_GZ})
install(FILES ${CMAKE_SOURCE_DIR}/debian/README.md ${CMAKE_SOURCE_DIR}/debian/copyright
  ${NIMBATH_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# lintian's overrides, each with its reason in the file.
install(FILES ${CMAKE_SOURCE_DIR}/debian/nimbath.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME nimbath)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nimbath)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${NIMBATH_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${NIMBATH_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fetches aviation weather for a flight simulator by modem")
# The package's long description; CPack puts the summary above it and indents each line.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "nimbath dials the DUATS weather briefing service through a Hayes-compatible"
  "modem on a serial port and stores terminal weather reports per airport or the"
  "radar image packet as text files. The package also holds duatsim, a simulator"
  "of the modem and the service on a pseudo-terminal, and nimbath-radar, a viewer"
  "for the radar image files (terminal or PNG).")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The library dependencies are read off the binaries (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# duatsim --live fetches over HTTPS with the system's certificates.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ca-certificates)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Directories as Debian wants them (0755), whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)

if(NOT NIMBATH_TESTS)
  return()
endif()

# The pages render without warnings; the package installs into an empty root and works there.
add_test(NAME man_pages COMMAND bash ${CMAKE_SOURCE_DIR}/tests/man_pages_test.sh
  ${CMAKE_SOURCE_DIR}/man)
if(NOT NIMBATH_SANITIZE)  # the package is made of the plain build
  add_test(NAME debian_package COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package_test.sh
    ${CMAKE_BINARY_DIR})
  set_tests_properties(debian_package PROPERTIES TIMEOUT 300)
endif()
