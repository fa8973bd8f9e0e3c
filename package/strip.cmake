# Run by cpack before it packs: strips the programs as Debian's own packages are
# stripped, without the .comment and .note sections that CPACK_STRIP_FILES keeps.
find_program(strip_program strip REQUIRED)
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
foreach(program IN LISTS programs)
  execute_process(
    COMMAND ${strip_program} --remove-section=.comment --remove-section=.note --strip-unneeded
      ${program}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
