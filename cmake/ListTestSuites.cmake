# Writes the CTest file of one test program: a test per GoogleTest suite, or per test
# for the suites in PER_TEST_SUITES (comma-separated), all labelled LABEL.
# Called after each build with EXECUTABLE, LABEL, PER_TEST_SUITES and OUTPUT.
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
string(REPLACE "," ";" per_test_suites "${PER_TEST_SUITES}")

set(script "")
macro(add_filtered_test name filter)
  string(APPEND script
    "add_test([==[${name}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${LABEL}]==])\n")
endmacro()

string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
foreach(line IN LISTS lines)
  # Suites stand at the start of a line ("Suite." or "Prefix/Suite/0.  # TypeParam = …");
  # their tests follow, indented ("  Test" or "  Test/0  # GetParam() = …").
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite ${CMAKE_MATCH_1})
    string(REGEX REPLACE "/[0-9]+$" "" bare_suite "${suite}")
    string(REGEX REPLACE "^.*/" "" bare_suite "${bare_suite}")
    if(bare_suite IN_LIST per_test_suites)
      set(split ON)
    else()
      set(split OFF)
      add_filtered_test(${suite} "${suite}.*")
    endif()
  elseif(split AND line MATCHES "^  ([^ ]+)")
    add_filtered_test(${suite}.${CMAKE_MATCH_1} "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()
file(WRITE ${OUTPUT} "${script}")
