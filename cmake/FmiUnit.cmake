# add_fmi_unit(<Name> SOURCES <export sources> LIBRARIES <static libs> GENERATOR <exe target>)
#
# Builds <Name>.so with hidden visibility and a version script so that only the 34
# fmi2 functions are exported, runs GENERATOR to write modelDescription.xml from the
# unit's own tables, and packs both into ${FMU_OUTPUT_DIR}/<Name>.fmu.
set(FMU_OUTPUT_DIR ${CMAKE_BINARY_DIR}/fmu CACHE INTERNAL "Folder of the packaged units")
set(UNIT_LIBRARY_DIR ${CMAKE_BINARY_DIR}/units CACHE INTERNAL "Folder of the built unit libraries")

function(add_fmi_unit name)
  cmake_parse_arguments(U "" "GENERATOR" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${name} SHARED ${U_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${UNIT_LIBRARY_DIR}
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/fmi/exports.map)
  target_link_libraries(${name} PRIVATE fmi2_api ${U_LIBRARIES})
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/fmi/exports.map
    # Under the sanitizers the runtime of the loading program provides their symbols.
    $<$<NOT:$<BOOL:${PROJECT_SANITIZE}>>:-Wl,--no-undefined>)

  set(stage ${FMU_OUTPUT_DIR}/${name})
  set(fmu ${FMU_OUTPUT_DIR}/${name}.fmu)
  add_custom_command(OUTPUT ${fmu}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${fmu}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/binaries/linux64 ${stage}/resources
    COMMAND $<TARGET_FILE:${U_GENERATOR}> ${stage}/modelDescription.xml
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${name}> ${stage}/binaries/linux64/
    COMMAND cd ${stage} && zip -q -r -X ${fmu} modelDescription.xml binaries resources
    DEPENDS ${name} ${U_GENERATOR}
    COMMENT "Packaging ${name}.fmu"
    VERBATIM)
  add_custom_target(${name}_fmu ALL DEPENDS ${fmu})
  set_property(GLOBAL APPEND PROPERTY FMI_UNITS ${name})
endfunction()
