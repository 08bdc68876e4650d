# Run by CPack on the staged files before it builds the .deb: strips every ELF file
# the way Debian's packaging tools do. CPACK_STRIP_FILES leaves the .comment and
# .note sections (compiler versions, nothing a user runs), which Debian removes:
#   executables     strip --remove-section=.comment --remove-section=.note
#   shared objects  the same and --strip-unneeded
# CPACK_MORVANE_STRIP names the strip tool (CMAKE_STRIP of the build).

if(NOT CPACK_MORVANE_STRIP)
    message(FATAL_ERROR "strip.cmake: CPACK_MORVANE_STRIP is not set (no strip tool was found)")
endif()

file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(stripped 0)
foreach(file ${staged})
    if(IS_SYMLINK ${file})
        continue()
    endif()
    file(READ ${file} magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
        continue()
    endif()
    set(options --remove-section=.comment --remove-section=.note)
    if(file MATCHES "\\.so(\\.[0-9.]+)?$")
        list(APPEND options --strip-unneeded)
    endif()
    execute_process(COMMAND ${CPACK_MORVANE_STRIP} ${options} ${file} RESULT_VARIABLE status ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "strip.cmake: cannot strip ${file}: ${error}")
    endif()
    math(EXPR stripped "${stripped} + 1")
endforeach()
if(stripped EQUAL 0)
    message(FATAL_ERROR "strip.cmake: no ELF file under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
