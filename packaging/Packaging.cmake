# Packaging: `cpack -G DEB` in the build tree makes piro_VERSION_ARCH.deb,
# which installs /usr/bin/piro, its manual page and the copyright note for the
# data. Included once from the top-level CMakeLists.txt, after every
# add_subdirectory, so that the package holds all install rules.

include(GNUInstallDirs)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/piro)

set(PIRO_PACKAGE_MAINTAINER "piro developers <piro@example.org>"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")

set(CPACK_PACKAGE_NAME piro)
set(CPACK_PACKAGE_VENDOR "piro developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PIRO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "look up US ZIP codes, states and place names")
set(CPACK_PACKAGE_DESCRIPTION
    "piro is a command-line lookup for US ZIP codes that carries its whole
database inside the program: about 41,200 ZIP codes with their place names
and states, for the fifty states, the District of Columbia and five
territories. A query is a place name or part of one, a ZIP code or part of
one, or a two-letter state code; piro '*' writes the whole list to data.txt.

The ZIP data comes from GeoNames and is used under the Creative Commons
Attribution 4.0 licence (CC BY 4.0); see /usr/share/doc/piro/copyright.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PIRO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The dependencies are those of the binary as built (libc6, libstdc++6,
# libgcc-s1 with the versions this build needs), found by dpkg-shlibdeps;
# where that tool is missing, the same libraries are named without versions.
find_program(PIRO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PIRO_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

set(CPACK_GENERATOR DEB)
include(CPack)
