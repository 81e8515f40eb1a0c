# Read by cpack for every package it makes (CPACK_PROJECT_CONFIG_FILE).
# The package's file times come from SOURCE_DATE_EPOCH; without one, from the
# date of the latest changelog entry, as dpkg-buildpackage does, so that two
# builds of the same sources give the same bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} OR "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_PIRO_RELEASE_EPOCH}")
endif()
