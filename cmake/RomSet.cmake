# cabinet_rom_set(TARGET t SOURCE prog.a80 SET name DIRECTORY dir [DEPENDS included.a80...])
# Assembles an 8080 program into DIRECTORY/roms/SET/SET.h, .g, .f and .e at build time,
# failing on any overlap between .ORG sections, with the program's names in SET.sym and the
# source line of every byte placed in SET.lines beside them. DEPENDS names the files the source
# includes, so that a change to one assembles the set again.
find_program(NODE_EXECUTABLE node REQUIRED)

function(cabinet_rom_set)
  cmake_parse_arguments(ARG "" "TARGET;SOURCE;SET;DIRECTORY" "DEPENDS" ${ARGN})
  get_filename_component(source ${ARG_SOURCE} ABSOLUTE)
  set(out ${ARG_DIRECTORY}/roms/${ARG_SET})
  set(images ${out}/${ARG_SET}.h ${out}/${ARG_SET}.g ${out}/${ARG_SET}.f ${out}/${ARG_SET}.e
             ${out}/${ARG_SET}.sym ${out}/${ARG_SET}.lines)
  add_custom_command(
    OUTPUT ${images}
    COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/asmrom.mjs ${source} ${out} ${ARG_SET}
    DEPENDS ${source} ${ARG_DEPENDS} ${PROJECT_SOURCE_DIR}/tools/asmrom.mjs
    COMMENT "Assembling ROM set ${ARG_SET}"
    VERBATIM)
  add_custom_target(${ARG_TARGET} ALL DEPENDS ${images})
endfunction()
