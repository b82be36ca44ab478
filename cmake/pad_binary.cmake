# Strips the linked installer, drops its section headers, and pads it with zero bytes to exactly SIZE,
# the offset at which an appended package begins. Fails when it is larger. A PACKED program is
# made section-less by program_pack already and is only padded. EMULATOR runs the build's own
# tools in a cross build.
if(PACKED)
  file(COPY_FILE ${INPUT} ${OUTPUT}.tmp)
else()
  execute_process(COMMAND ${STRIP} --strip-all -R .comment -R .note.gnu.property -R .note.ABI-tag -o ${OUTPUT}.tmp ${INPUT}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "strip failed on ${INPUT}")
  endif()
  execute_process(COMMAND ${EMULATOR} ${TRIM} ${OUTPUT}.tmp RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "elf_trim failed on ${OUTPUT}.tmp")
  endif()
endif()
file(SIZE ${OUTPUT}.tmp actual)
if(actual GREATER SIZE)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "vinstall is ${actual} bytes stripped, more than the package offset of ${SIZE} bytes: "
                      "an appended package would overlap the program. Make the code smaller.")
endif()
execute_process(COMMAND truncate -s ${SIZE} ${OUTPUT}.tmp RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not pad ${OUTPUT}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
file(CHMOD ${OUTPUT} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
message(STATUS "vinstall: ${actual} bytes of program, padded to ${SIZE}")
