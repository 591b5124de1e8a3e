# Writes the CTest file of one test program: a test per GoogleTest suite, all labelled
# LABEL. Called after each build with EXECUTABLE, LABEL and OUTPUT.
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

set(script "")
macro(add_filtered_test name filter)
  string(APPEND script
    "add_test([==[${name}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${LABEL}]==])\n")
endmacro()

string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # Suites stand at the start of a line ("Suite." or "Prefix/Suite/0.  # TypeParam = …");
  # their tests follow, indented ("  Test" or "  Test/0  # GetParam() = …").
  if(line MATCHES "^([^ #][^ ]*)\\.")
    add_filtered_test(${CMAKE_MATCH_1} "${CMAKE_MATCH_1}.*")
  endif()
endforeach()
file(WRITE ${OUTPUT} "${script}")
