# Registers the CTest tests of a GoogleTest program: one per suite.
#
# A test program under AddressSanitizer takes about half a second to start, most of it
# spent mapping and relocating a large binary; one process per suite instead of one per
# test keeps that cost to a few minutes of the suite's run while the suites still run in
# parallel and fail by name. Suites whose tests fork a child without exec get one
# process per test instead: a child forked from a process where earlier tests left
# worker threads could inherit a lock one of them held. The suites are listed after each
# build, so a new suite needs no change here.
set(BV_LIST_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ListTestSuites.cmake)

# The suites named by TEST, TEST_F and TEST_P in the sources that fork.
function(bv_forking_suites output)
  set(suites)
  foreach(source IN LISTS ARGN)
    file(STRINGS ${source} forks REGEX "runInBoundedChild|fork\\(\\)")
    if(forks)
      file(STRINGS ${source} tests REGEX "^TEST(_F|_P)?\\([A-Za-z0-9_]+,")
      foreach(test IN LISTS tests)
        string(REGEX REPLACE "^TEST(_F|_P)?\\(([A-Za-z0-9_]+),.*" "\\2" suite "${test}")
        list(APPEND suites ${suite})
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(${output} ${suites} PARENT_SCOPE)
endfunction()

function(bv_add_test_suites target label)
  get_target_property(sources ${target} SOURCES)
  bv_forking_suites(per_test_suites ${sources})
  string(REPLACE ";" "," per_test_suites "${per_test_suites}")
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -D EXECUTABLE=$<TARGET_FILE:${target}>
      -D LABEL=${label}
      -D PER_TEST_SUITES=${per_test_suites}
      -D OUTPUT=${suites_file}
      -P ${BV_LIST_TEST_SUITES_SCRIPT}
    BYPRODUCTS ${suites_file}
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS \"${suites_file}\")\n"
    "  include(\"${suites_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
