# Cross build for 64-bit Windows with Debian's MinGW-w64 GCC, posix flavour (the win32
# flavour has no std::thread or std::mutex):
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DMORVANE_WINDOWS_PREFIX=<the folder scripts/windows/build-libraries.sh prints>
#
# Libraries and headers are looked for in MORVANE_WINDOWS_PREFIX only (also taken from
# the environment), never in the compiler's own folder: there Debian's
# libz-mingw-w64-dev keeps a libz.dll.a that find_library would take before any libz.a.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(MORVANE_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${MORVANE_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MORVANE_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${MORVANE_MINGW_HOST}-windres)
set(CMAKE_AR ${MORVANE_MINGW_HOST}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${MORVANE_MINGW_HOST}-ranlib CACHE FILEPATH "")

if(NOT MORVANE_WINDOWS_PREFIX AND DEFINED ENV{MORVANE_WINDOWS_PREFIX})
    set(MORVANE_WINDOWS_PREFIX "$ENV{MORVANE_WINDOWS_PREFIX}")
endif()
set(MORVANE_WINDOWS_PREFIX "${MORVANE_WINDOWS_PREFIX}" CACHE PATH
    "The static MinGW libraries (scripts/windows/build-libraries.sh)")
# try_compile projects read this file again; they need the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MORVANE_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH ${MORVANE_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config would report the build machine's Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${MORVANE_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
