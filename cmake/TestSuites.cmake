# Registers the CTest tests of a GoogleTest program: one per suite.
#
# A test program under AddressSanitizer takes about half a second to start, most of it
# spent mapping and relocating a large binary; one process per suite instead of one per
# test keeps that cost to a few minutes of the suite's run while the suites still run in
# parallel and fail by name. The suites are listed after each build, so a new suite needs
# no change here.
#
# A suite runs in one process with the threads earlier tests left, and the whole program
# runs in one process too, so no test forks: a child forked from a process with threads
# can inherit a lock one of them held and wait for it forever. A test that needs a second
# process starts a fresh one (tests/support/FreshProcess.h); a test source that calls
# fork() stops the configuration.
#
# Every entry has a deadline, so a test that hangs fails its own entry by name instead of
# holding the whole run until CI's limit. Under AddressSanitizer on two cores of a busy
# machine (load average about 20) the slowest entry took 139 s, and before its split the
# month-read suite took 287 s; the limit is a few times the one and twice the other.
#
# A suite that runs much longer than the others sets the length of a whole run on few
# cores, however the rest are spread; the suites listed here run as one entry per test
# (and per parameter), paying the start of a process for each.
set(BV_LIST_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ListTestSuites.cmake)
set(BV_TEST_TIMEOUT_SECONDS 600 CACHE STRING "Seconds after which a test entry is ended and fails")
# CTest reads a TIMEOUT of 0 as none, so 0, an empty value or a typo would drop every
# entry's deadline without a word.
if(NOT BV_TEST_TIMEOUT_SECONDS MATCHES "^0*[1-9][0-9]*$")
  message(FATAL_ERROR "BV_TEST_TIMEOUT_SECONDS is \"${BV_TEST_TIMEOUT_SECONDS}\": it must be a positive "
                      "whole number of seconds, since every test entry needs a deadline (600 by default)")
endif()
set(BV_TEST_SPLIT_SUITES CalendarMonthReadTest Cases/CalendarMonthReadForeignRowsTest)

function(bv_refuse_forking_sources)
  foreach(source IN LISTS ARGN)
    file(STRINGS ${source} forks REGEX "(^|[^A-Za-z0-9_])v?fork[ \t]*\\(")
    if(forks)
      message(FATAL_ERROR "${source} forks a child; start a fresh process instead "
                          "(tests/support/FreshProcess.h):\n${forks}")
    endif()
  endforeach()
endfunction()

function(bv_add_test_suites target label)
  get_target_property(sources ${target} SOURCES)
  bv_refuse_forking_sources(${sources})
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  string(REPLACE ";" "," split_suites "${BV_TEST_SPLIT_SUITES}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -D EXECUTABLE=$<TARGET_FILE:${target}>
      -D LABEL=${label}
      -D TIMEOUT=${BV_TEST_TIMEOUT_SECONDS}
      -D SPLIT_SUITES=${split_suites}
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
