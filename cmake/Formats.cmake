# The picture formats and their libraries. The formats are named in one place, the
# reader table (core/pictures/readers/reader_table.cpp): each of its rows gives its
# format and the library it needs, by the names used here. This file reads the table
# and describes each library once: how the build finds it, the shared objects the
# readers load with the Debian package of each (where dpkg cannot tell), and what the
# tests that write files of its format link.
#
# Included by core/CMakeLists.txt (the soname step and the package's dependencies),
# tests/CMakeLists.txt (the fixtures' links) and fuzz/CMakeLists.txt (one fuzzer a
# format read).

include_guard(DIRECTORY)

# The rows of the reader table, in its order:
#   MORVANE_FORMATS                   every format, read or only recognised
#   MORVANE_READ_FORMATS              the formats read
#   MORVANE_FORMAT_LIBRARIES          the libraries these need, each once
#   MORVANE_FORMAT_<format>_LIBRARY   the library of a format ("" for none)
#   MORVANE_FORMAT_<format>_DISPLAY   its name in messages ("PNG")
set(morvane_reader_table ${PROJECT_SOURCE_DIR}/core/pictures/readers/reader_table.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${morvane_reader_table})
file(READ ${morvane_reader_table} morvane_table)
string(FIND "${morvane_table}" "kRows[] = {" morvane_begin)
if(morvane_begin LESS 0)
    message(FATAL_ERROR "${morvane_reader_table}: no table kRows[] = { ... }")
endif()
string(SUBSTRING "${morvane_table}" ${morvane_begin} -1 morvane_table)
string(FIND "${morvane_table}" "\n};" morvane_end)
string(SUBSTRING "${morvane_table}" 0 ${morvane_end} morvane_table)
string(REGEX REPLACE "//[^\n]*" "" morvane_table "${morvane_table}")
if(morvane_table MATCHES ";")
    message(FATAL_ERROR "${morvane_reader_table}: a ';' inside the table")
endif()
string(REPLACE "{.format = " ";" morvane_rows "${morvane_table}")
list(POP_FRONT morvane_rows)
set(MORVANE_FORMATS)
set(MORVANE_READ_FORMATS)
set(MORVANE_FORMAT_LIBRARIES)
foreach(row IN LISTS morvane_rows)
    if(NOT row MATCHES
       "^\"([a-z0-9]+)\",[ \n]+\\.library = \"([a-z0-9]*)\",[ \n]+\\.display = \"([^\"]+)\"")
        message(FATAL_ERROR "${morvane_reader_table}: a row that does not start "
            "{.format = \"...\", .library = \"...\", .display = \"...\": ${row}")
    endif()
    set(format ${CMAKE_MATCH_1})
    set(library "${CMAKE_MATCH_2}")
    set(MORVANE_FORMAT_${format}_LIBRARY "${library}")
    set(MORVANE_FORMAT_${format}_DISPLAY "${CMAKE_MATCH_3}")
    list(APPEND MORVANE_FORMATS ${format})
    if(row MATCHES "\\.read = ")
        list(APPEND MORVANE_READ_FORMATS ${format})
        if(library)
            list(APPEND MORVANE_FORMAT_LIBRARIES ${library})
        endif()
    endif()
endforeach()
list(REMOVE_DUPLICATES MORVANE_FORMAT_LIBRARIES)

# morvane_find_format_library(LIBRARY): finds LIBRARY, and sets
#   MORVANE_LIBRARY_<library>_OBJECTS    the shared objects the readers load, by id (the
#                                        reader's library header names its soname
#                                        MORVANE_SONAME_<ID>)
#   MORVANE_LIBRARY_<library>_INCLUDES   the folders of its headers
#   MORVANE_OBJECT_<object>_CANDIDATES   what the build found for each object
#   MORVANE_OBJECT_<object>_PACKAGE      its Debian package, Debian 12's name
macro(morvane_find_format_library library)
    if("${library}" STREQUAL "png")
        find_package(PNG REQUIRED)
        set(MORVANE_LIBRARY_png_OBJECTS png)
        set(MORVANE_LIBRARY_png_INCLUDES ${PNG_INCLUDE_DIRS})
        set(MORVANE_OBJECT_png_CANDIDATES ${PNG_LIBRARIES})
        set(MORVANE_OBJECT_png_PACKAGE libpng16-16)
    elseif("${library}" STREQUAL "jpeg")
        find_package(JPEG REQUIRED)
        set(MORVANE_LIBRARY_jpeg_OBJECTS jpeg)
        set(MORVANE_LIBRARY_jpeg_INCLUDES ${JPEG_INCLUDE_DIRS})
        set(MORVANE_OBJECT_jpeg_CANDIDATES ${JPEG_LIBRARIES})
        set(MORVANE_OBJECT_jpeg_PACKAGE libjpeg62-turbo)
    elseif("${library}" STREQUAL "gif")
        find_package(GIF REQUIRED)
        set(MORVANE_LIBRARY_gif_OBJECTS gif)
        set(MORVANE_LIBRARY_gif_INCLUDES ${GIF_INCLUDE_DIRS})
        set(MORVANE_OBJECT_gif_CANDIDATES ${GIF_LIBRARIES})
        set(MORVANE_OBJECT_gif_PACKAGE libgif7)
    elseif("${library}" STREQUAL "tiff")
        find_package(TIFF REQUIRED)
        set(MORVANE_LIBRARY_tiff_OBJECTS tiff)
        set(MORVANE_LIBRARY_tiff_INCLUDES ${TIFF_INCLUDE_DIRS})
        set(MORVANE_OBJECT_tiff_CANDIDATES ${TIFF_LIBRARIES})
        set(MORVANE_OBJECT_tiff_PACKAGE libtiff6)
    elseif("${library}" STREQUAL "webp")
        # libwebp and its demuxer (animations).
        if(WIN32)
            # The static libraries of scripts/windows/build-libraries.sh (the toolchain
            # looks in their folder only).
            find_path(WEBP_INCLUDE_DIRS webp/decode.h REQUIRED)
        else()
            find_package(PkgConfig REQUIRED)
            pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
        endif()
        foreach(object webp webpdemux)
            find_library(MORVANE_LIB_${object} ${object} HINTS ${WEBP_LIBRARY_DIRS} REQUIRED)
            set(MORVANE_OBJECT_${object}_CANDIDATES ${MORVANE_LIB_${object}})
        endforeach()
        set(MORVANE_LIBRARY_webp_OBJECTS webp webpdemux)
        set(MORVANE_LIBRARY_webp_INCLUDES ${WEBP_INCLUDE_DIRS})
        set(MORVANE_OBJECT_webp_PACKAGE libwebp7)
        set(MORVANE_OBJECT_webpdemux_PACKAGE libwebpdemux2)
    else()
        message(FATAL_ERROR "cmake/Formats.cmake: no library ${library} (reader table)")
    endif()
endmacro()

# morvane_find_format_fixtures(): MORVANE_FORMAT_FIXTURES, what the tests that write
# files of the formats read with their own libraries link: every library of the table.
macro(morvane_find_format_fixtures)
    set(MORVANE_FORMAT_FIXTURES)
    foreach(library IN LISTS MORVANE_FORMAT_LIBRARIES)
        if(library STREQUAL "png")
            find_package(PNG REQUIRED)
            list(APPEND MORVANE_FORMAT_FIXTURES PNG::PNG)
        elseif(library STREQUAL "jpeg")
            find_package(JPEG REQUIRED)
            list(APPEND MORVANE_FORMAT_FIXTURES JPEG::JPEG)
        elseif(library STREQUAL "gif")
            find_package(GIF REQUIRED)
            list(APPEND MORVANE_FORMAT_FIXTURES GIF::GIF)
        elseif(library STREQUAL "tiff")
            find_package(TIFF REQUIRED)
            list(APPEND MORVANE_FORMAT_FIXTURES TIFF::TIFF)
        elseif(library STREQUAL "webp")
            # Animations are written with the muxer.
            find_package(PkgConfig REQUIRED)
            pkg_check_modules(WEBP_TESTS REQUIRED IMPORTED_TARGET libwebp libwebpmux)
            list(APPEND MORVANE_FORMAT_FIXTURES PkgConfig::WEBP_TESTS)
        else()
            message(FATAL_ERROR "cmake/Formats.cmake: no fixtures for ${library} (reader table)")
        endif()
    endforeach()
endmacro()
