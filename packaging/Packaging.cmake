# Packaging: `cpack -G DEB` in the build tree makes piro_VERSION_ARCH.deb,
# which installs /usr/bin/piro, its manual page, the copyright file and the
# changelog (and, for the static binary, the lintian override that says why).
# Included once from the top-level CMakeLists.txt, after every
# add_subdirectory, so that the package holds all install rules. The
# maintainer is PIRO_PACKAGE_MAINTAINER (top-level CMakeLists.txt).
#
# The files that only a Debian package has a place for are the install
# component "package", left out of a plain `cmake --install` (EXCLUDE_FROM_ALL):
# installed into /usr/local or ~/.local, a lintian override and a Debian
# changelog would sit where nothing reads them. The package takes both
# components (CPACK_INSTALL_CMAKE_PROJECTS below).

include(GNUInstallDirs)

set(piro_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/piro)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${piro_doc_dir}
        COMPONENT package EXCLUDE_FROM_ALL)

# The date of the latest changelog entry, as seconds since 1970 (UTC). It
# is also the package's file time when SOURCE_DATE_EPOCH is not set.
set(PIRO_RELEASE_EPOCH 1797984000)  # 2026-12-23
# string(TIMESTAMP) formats SOURCE_DATE_EPOCH when it is set: lend it the
# release date for a moment.
# An unset one is left unset, not made empty.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(piro_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
endif()
set(ENV{SOURCE_DATE_EPOCH} ${PIRO_RELEASE_EPOCH})
string(TIMESTAMP PIRO_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(DEFINED piro_saved_epoch)
  set(ENV{SOURCE_DATE_EPOCH} "${piro_saved_epoch}")
else()
  unset(ENV{SOURCE_DATE_EPOCH})
endif()

# A native package's changelog is changelog.gz, compressed without a name or
# time stamp (gzip -9n) so that every build gives the same bytes.
set(piro_changelog ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${piro_changelog} @ONLY)
find_program(PIRO_GZIP gzip)
if(PIRO_GZIP)
  add_custom_command(
    OUTPUT ${piro_changelog}.gz
    COMMAND ${PIRO_GZIP} -9 -n -k -f ${piro_changelog}
    DEPENDS ${piro_changelog}
    COMMENT "Compressing the package changelog"
    VERBATIM)
  add_custom_target(piro_changelog ALL DEPENDS ${piro_changelog}.gz)
  install(FILES ${piro_changelog}.gz DESTINATION ${piro_doc_dir} COMPONENT package EXCLUDE_FROM_ALL)
else()
  install(FILES ${piro_changelog} DESTINATION ${piro_doc_dir} COMPONENT package EXCLUDE_FROM_ALL)
endif()

if(PIRO_STATIC)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          RENAME piro
          COMPONENT package EXCLUDE_FROM_ALL)
endif()


set(CPACK_PACKAGE_NAME piro)
set(CPACK_PACKAGE_VENDOR "piro developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PIRO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "look up US ZIP codes, states and place names")
set(CPACK_PACKAGE_DESCRIPTION
    "piro is a command-line lookup for US ZIP codes that carries its whole
database inside the program: about 41,200 ZIP codes with their place names
and states, for the fifty states, the District of Columbia, three
territories (Guam, Puerto Rico, the Northern Mariana Islands) and two
freely associated states (the Marshall Islands, Palau). A query is a place
name or part of one, a ZIP code or part of one, or a two-letter state code;
piro '*' writes the whole list to data.txt.

The ZIP data comes from GeoNames and is used under the Creative Commons
Attribution 4.0 licence (CC BY 4.0); see /usr/share/doc/piro/copyright.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PIRO_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StripPackage.cmake)
set(CPACK_PIRO_RELEASE_EPOCH ${PIRO_RELEASE_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackProject.cmake)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# One package of both components: the program and its page (the component
# "Unspecified", which every install rule has unless it names one) and the
# package's own files.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};piro;Unspecified;/"
    "${CMAKE_BINARY_DIR};piro;package;/")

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
