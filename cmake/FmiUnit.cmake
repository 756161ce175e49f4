# add_fmi_unit(<Name> [TEST_UNIT] SOURCES <export sources> LIBRARIES <static libs>
#              GENERATOR <exe target>)
#
# Builds <Name>.so with hidden visibility and a version script so that only the 34
# fmi2 functions are exported, runs GENERATOR to write modelDescription.xml from the
# unit's own tables, and packs both into ${FMU_OUTPUT_DIR}/<Name>.fmu with the licence notices
# of the libraries linked into <Name>.so (documentation/licenses/, from the link map
# <Name>.map beside the library). A TEST_UNIT is no deliverable: its library and package go to
# ${TEST_UNIT_DIR} instead.
set(FMU_OUTPUT_DIR ${CMAKE_BINARY_DIR}/fmu CACHE INTERNAL "Folder of the packaged units")
set(UNIT_LIBRARY_DIR ${CMAKE_BINARY_DIR}/units CACHE INTERNAL "Folder of the built unit libraries")
set(TEST_UNIT_DIR ${CMAKE_BINARY_DIR}/tests/units CACHE INTERNAL "Folder of the units built for tests")

function(add_fmi_unit name)
  cmake_parse_arguments(U "TEST_UNIT" "GENERATOR" "SOURCES;LIBRARIES" ${ARGN})
  set(libraries ${UNIT_LIBRARY_DIR})
  set(packages ${FMU_OUTPUT_DIR})
  if(U_TEST_UNIT)
    set(libraries ${TEST_UNIT_DIR})
    set(packages ${TEST_UNIT_DIR})
  endif()
  # unit_unload.cpp: what the C++ runtime keeps goes back when the library is unloaded.
  add_library(${name} SHARED ${U_SOURCES} ${PROJECT_SOURCE_DIR}/fmi/unit_unload.cpp)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${libraries}
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/fmi/exports.map)
  target_link_libraries(${name} PRIVATE fmi2_api ${U_LIBRARIES})
  # The link map says what the link took from each archive: the notices follow from it.
  set(map ${libraries}/${name}.map)
  set_property(TARGET ${name} APPEND PROPERTY ADDITIONAL_CLEAN_FILES ${map})
  # The C++ runtime goes into the unit like the foreign archives (StaticDependencies.cmake): a
  # host's older libstdc++ would be the one the loader gives the unit, whatever its package
  # shipped. Every symbol of an archive stays local. The unwinder is the system's libgcc_s, the
  # one the C library loads to end a thread by pthread_cancel or pthread_exit: that unwind runs
  # through the unit's frames, and a private copy of the unwinder in the unit would be a second
  # one in the same unwind, which aborts the process.
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/fmi/exports.map -Wl,-Map=${map}
    -static-libstdc++ -shared-libgcc -Wl,--exclude-libs,ALL
    # The C++ runtime's vtables refer to its handler of a pure virtual call only weakly, which
    # takes no archive member: the loader would bind them to a host's handler, or to none.
    # Asking for it links the runtime's own handler into the unit, local like the rest.
    -Wl,--undefined=__cxa_pure_virtual
    # Under the sanitizers the runtime of the loading program provides their symbols.
    $<$<NOT:$<OR:$<BOOL:${PROJECT_SANITIZE}>,$<BOOL:${PROJECT_THREAD_SANITIZE}>>>:-Wl,--no-undefined>)

  set(stage ${packages}/${name})
  set(notices ${PROJECT_SOURCE_DIR}/cmake/package_notices.sh)
  set(fmu ${packages}/${name}.fmu)
  add_custom_command(OUTPUT ${fmu}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${fmu}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/binaries/linux64 ${stage}/resources
    COMMAND $<TARGET_FILE:${U_GENERATOR}> ${stage}/modelDescription.xml
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${name}> ${stage}/binaries/linux64/
    COMMAND sh ${notices} ${map} ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${stage}/documentation
            $<TARGET_FILE_NAME:${name}>
    COMMAND cd ${stage} && zip -q -r -X ${fmu} modelDescription.xml binaries resources documentation
    DEPENDS ${name} ${U_GENERATOR} ${notices}
    COMMENT "Packaging ${name}.fmu"
    VERBATIM)
  add_custom_target(${name}_fmu ALL DEPENDS ${fmu})
  set_property(GLOBAL APPEND PROPERTY FMI_UNITS ${name})
endfunction()
