# cmake -DPROGRAM=morvane.exe -DOBJDUMP=x86_64-w64-mingw32-objdump -P check_imports.cmake
#
# Fails unless every DLL the program imports is one that comes with Windows: the C and
# C++ runtimes and the picture libraries are linked in, so that morvane.exe runs alone
# (a libz.dll.a found in place of libz.a would make it need zlib1.dll, silently).
cmake_minimum_required(VERSION 3.24)
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed (${status})")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
if(NOT lines)
    message(FATAL_ERROR "${PROGRAM} imports no DLL at all: not a Windows program?")
endif()
set(system kernel32 msvcrt user32 gdi32 advapi32 shell32 comctl32 comdlg32 ole32 oleaut32
    uxtheme dwmapi shcore ws2_32 bcrypt ntdll imm32 winmm version)
set(foreign "")
foreach(line ${lines})
    string(REGEX REPLACE "DLL Name: ([^ \r]+).*" "\\1" dll "${line}")
    string(TOLOWER "${dll}" lower)
    string(REGEX REPLACE "\\.dll$" "" base "${lower}")
    message(STATUS "imports ${dll}")
    if(NOT base IN_LIST system AND NOT base MATCHES "^api-ms-win-")
        list(APPEND foreign ${dll})
    endif()
endforeach()
if(foreign)
    message(FATAL_ERROR "${PROGRAM} needs DLLs that do not come with Windows: ${foreign}")
endif()
