# project_test_labels(<out var> <source dir> [<unit names>...])
#
# The CTest labels of the tests defined in a folder: its library or unit (`ctest -L twophase`,
# `ctest -L torkvale`), and the lower-case name of every unit the tests load.
set(PROJECT_TEST_LABELS
  runtime/core core  runtime/solvers solvers  runtime/data data  runtime/cosim cosim
  units/driver rydmoor  units/powertrain torkvale  units/steering quellmark
  units/blockdiagram ostrand  steering/runtime steering_runtime  steering/cosim steering_cosim  tests/host robustness
  fmi exports)
function(project_test_labels out dir)
  file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${dir})
  set(labels "")
  set(pairs ${PROJECT_TEST_LABELS})
  while(pairs)
    list(POP_FRONT pairs prefix label)
    if(path STREQUAL prefix OR path MATCHES "^${prefix}/")
      list(APPEND labels ${label})
      break()
    endif()
  endwhile()
  # libraries/<name>/..., tests/<name>/..., bench/<name>/...: the folder's own name.
  if(NOT labels AND path MATCHES "^(libraries|tests|bench)/([^/]+)")
    list(APPEND labels ${CMAKE_MATCH_2})
    if(CMAKE_MATCH_1 STREQUAL "bench")
      list(APPEND labels bench)
    endif()
  endif()
  if(NOT labels)
    string(REGEX REPLACE "/.*" "" top "${path}")
    list(APPEND labels ${top})
  endif()
  foreach(unit IN LISTS ARGN)
    string(TOLOWER ${unit} unit)
    list(APPEND labels ${unit})
  endforeach()
  list(REMOVE_DUPLICATES labels)
  set(${out} "${labels}" PARENT_SCOPE)
endfunction()

# The test programs' own sources are compiled with these flags after the build type's, so
# that the code under test (the libraries and units, built as the build type says) keeps its
# optimisation while the many test sources, which are most of the build's compile time, take
# a cheaper one. Empty: as the build type says.
set(TEST_PROGRAM_FLAGS "-O0" CACHE STRING "Extra compile flags of the test programs' own sources")

# add_project_test(<name> SOURCES <files> [LIBRARIES <libs>] [UNITS <unit names>])
#
# A GoogleTest executable registered with CTest. UNITS lists the co-simulation units the
# test loads through the test master; their libraries and packages are built first.
function(add_project_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBRARIES;UNITS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBRARIES} GTest::gtest GTest::gtest_main)
  separate_arguments(flags UNIX_COMMAND "${TEST_PROGRAM_FLAGS}")
  target_compile_options(${name} PRIVATE ${flags})
  # GoogleTest's header is the larger part of what every test source parses: it is
  # precompiled once, by a program of its own with the test programs' flags, for all of them.
  if(NOT TARGET project_test_pch)
    file(WRITE ${PROJECT_BINARY_DIR}/project_test_pch.cpp "")
    add_executable(project_test_pch ${PROJECT_BINARY_DIR}/project_test_pch.cpp)
    target_link_libraries(project_test_pch PRIVATE GTest::gtest GTest::gtest_main)
    target_compile_options(project_test_pch PRIVATE ${flags})
    target_precompile_headers(project_test_pch PRIVATE
      <gtest/gtest.h> <cmath> <cstring> <string> <vector>)
  endif()
  target_precompile_headers(${name} REUSE_FROM project_test_pch)
  if(T_UNITS)
    target_link_libraries(${name} PRIVATE test_master)
    foreach(unit IN LISTS T_UNITS)
      add_dependencies(${name} ${unit}_fmu)
    endforeach()
  endif()
  # The folder of the first source names the test: tests/vehicle/x.cpp is `vehicle`.
  list(GET T_SOURCES 0 first)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR}/${first} DIRECTORY)
  project_test_labels(labels ${folder} ${T_UNITS})
  # A test's CTest name is its Google Test name, without the comment of its parameter's value,
  # which has spaces: CTest keeps a test's time by its name, split at spaces, and orders the
  # tests of the next run by those times, the longest first.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 600)
  # The discovered tests are labelled by a script that CTest runs after the discovery's own
  # (a list does not pass through the discovery's PROPERTIES).
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${script}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# A plain test (add_test(NAME ...), the benchmarks' smoke tests say) gets the labels of its
# folder as well: `ctest -L bench`, `ctest -L torkvale`.
function(add_test)
  _add_test(${ARGV})
  cmake_parse_arguments(A "" "NAME" "" ${ARGV})
  if(A_NAME)
    project_test_labels(labels ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${A_NAME} PROPERTIES LABELS "${labels}")
  endif()
endfunction()
