# Run by cpack on the staged files before they are packed
# (CPACK_PRE_BUILD_SCRIPTS). CPACK_STRIP_FILES has already removed the
# symbols; what the binary still carries that Debian strips too are the
# compiler's .comment and the .note section.
file(GLOB_RECURSE piro_binaries "${CPACK_TEMPORARY_DIRECTORY}/*/bin/piro")
if(NOT piro_binaries)
  message(FATAL_ERROR "StripPackage: no bin/piro under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(binary IN LISTS piro_binaries)
  execute_process(
    COMMAND "${CPACK_PIRO_STRIP}" --remove-section=.comment --remove-section=.note "${binary}"
    RESULT_VARIABLE piro_strip_result)
  if(NOT piro_strip_result EQUAL 0)
    message(FATAL_ERROR "StripPackage: ${CPACK_PIRO_STRIP} failed on ${binary}")
  endif()
endforeach()
