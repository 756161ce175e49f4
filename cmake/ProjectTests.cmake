# add_project_test(<name> SOURCES <files> [LIBRARIES <libs>] [UNITS <unit names>])
#
# A GoogleTest executable registered with CTest. UNITS lists the co-simulation units the
# test loads through the test master; their libraries and packages are built first.
function(add_project_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBRARIES;UNITS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBRARIES} GTest::gtest GTest::gtest_main)
  if(T_UNITS)
    target_link_libraries(${name} PRIVATE test_master)
    foreach(unit IN LISTS T_UNITS)
      add_dependencies(${name} ${unit}_fmu)
    endforeach()
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
