# Writes the CTest file of one test program: a test per GoogleTest suite, all labelled
# LABEL and ended after TIMEOUT seconds; the suites named in SPLIT_SUITES get a test per
# GoogleTest test (and per parameter) instead. Called after each build with EXECUTABLE, LABEL, TIMEOUT,
# SPLIT_SUITES (comma-separated) and OUTPUT.
cmake_minimum_required(VERSION 3.25)
execute_process(
  COMMAND ${EXECUTABLE} --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${EXECUTABLE} could not list its tests (${result}):\n${errors}")
endif()

string(REPLACE "," ";" SPLIT_SUITES "${SPLIT_SUITES}")
# Every entry has a deadline; TestSuites.cmake refuses a configuration without one.
set(properties "LABELS [==[${LABEL}]==] TIMEOUT ${TIMEOUT}")

set(script "")
macro(add_filtered_test name filter)
  string(APPEND script
    "add_test([==[${name}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES ${properties})\n")
endmacro()

string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
foreach(line IN LISTS lines)
  # Suites stand at the start of a line ("Suite." or "Prefix/Suite/0.  # TypeParam = …");
  # their tests follow, indented ("  Test" or "  Test/0  # GetParam() = …").
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite ${CMAKE_MATCH_1})
    if(NOT suite IN_LIST SPLIT_SUITES)
      add_filtered_test(${suite} "${suite}.*")
    endif()
  elseif(suite IN_LIST SPLIT_SUITES AND line MATCHES "^  ([^ #]+)")
    # One entry per test, and per parameter of a parameterised one; a disabled test runs
    # in none.
    set(test ${CMAKE_MATCH_1})
    if(NOT test MATCHES "^DISABLED_")
      add_filtered_test("${suite}.${test}" "${suite}.${test}")
    endif()
  endif()
endforeach()
file(WRITE ${OUTPUT} "${script}")
