# Link-time optimisation of chosen programs in Release builds (GCC).
#
# link_time_optimise(<program>...) links each program (a shared library or an executable) as one
# optimised whole, so that calls across its static libraries are inlined as calls within a file
# are. The static libraries in the programs' link closure keep their intermediate code beside the
# object code (fat objects), so that every other program linking them (the tests, the other
# units) links the plain object code with -fno-lto and pays nothing at its link.
option(PROJECT_LINK_TIME_OPTIMISATION "Link the chosen units with link-time optimisation in Release builds" ON)
set(PROJECT_LTO OFF)
if(PROJECT_LINK_TIME_OPTIMISATION AND CMAKE_BUILD_TYPE STREQUAL "Release" AND
   CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT PROJECT_SANITIZE AND NOT PROJECT_FUZZ)
  set(PROJECT_LTO ON)
  add_link_options($<$<NOT:$<BOOL:$<TARGET_PROPERTY:LINK_TIME_OPTIMISED>>>:-fno-lto>)
endif()

# The static libraries <target> links, directly or through other static libraries.
function(static_link_closure target out)
  set(seen ${${out}})
  get_target_property(libraries ${target} LINK_LIBRARIES)
  foreach(library IN LISTS libraries)
    if(NOT TARGET ${library} OR library IN_LIST seen)
      continue()
    endif()
    get_target_property(type ${library} TYPE)
    get_target_property(imported ${library} IMPORTED)
    if(type STREQUAL "STATIC_LIBRARY" AND NOT imported)
      list(APPEND seen ${library})
      static_link_closure(${library} seen)
    endif()
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(link_time_optimise)
  if(NOT PROJECT_LTO)
    return()
  endif()
  foreach(program IN LISTS ARGN)
    set_target_properties(${program} PROPERTIES LINK_TIME_OPTIMISED ON)
    target_compile_options(${program} PRIVATE -flto)
    target_link_options(${program} PRIVATE -flto=auto)
    set(libraries "")
    static_link_closure(${program} libraries)
    foreach(library IN LISTS libraries)
      get_target_property(fat ${library} LTO_FAT_OBJECTS)
      if(NOT fat)
        set_target_properties(${library} PROPERTIES LTO_FAT_OBJECTS ON)
        target_compile_options(${library} PRIVATE -flto -ffat-lto-objects)
      endif()
    endforeach()
  endforeach()
endfunction()
