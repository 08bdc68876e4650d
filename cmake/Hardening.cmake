# Hardening flags for every target of the project, as Debian builds its packages.
#
# The flags come from `dpkg-buildflags` (with DEB_BUILD_MAINT_OPTIONS=hardening=+all
# added to whatever the environment asks for) when the tool is installed; the
# hardening flags it does not give on this release, or all of them when there is no
# dpkg-buildflags, are added here as long as the compiler and linker take them:
#   preprocessor  -Wdate-time -D_FORTIFY_SOURCE=2
#   compiler      -fstack-protector-strong -fstack-clash-protection -fcf-protection
#                 -Wformat -Werror=format-security
#   linker        -Wl,-z,relro -Wl,-z,now, and position-independent executables
# The optimisation and debug levels stay those of the build type (Release is -O3).
# _FORTIFY_SOURCE only takes effect with optimisation, so it is only defined for the
# build types that optimise, and not in the sanitizer build, whose interceptors the
# fortified functions would bypass. The libFuzzer build (MORVANE_FUZZ) takes none of
# this: its instrumentation is the point there.
#
# Included from the root CMakeLists.txt before any target is defined.

if(MORVANE_FUZZ)
    return()
endif()

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

# Adds FLAG to the list VAR unless it is there already or the compiler refuses it.
function(morvane_add_compile_flag var flag)
    if(flag IN_LIST ${var})
        return()
    endif()
    string(MAKE_C_IDENTIFIER "MORVANE_HAS${flag}" result)
    # -Werror=format-security is ignored, with a warning, without -Wformat.
    set(CMAKE_REQUIRED_FLAGS -Wformat)
    check_cxx_compiler_flag(${flag} ${result})
    if(${result})
        list(APPEND ${var} ${flag})
        set(${var} ${${var}} PARENT_SCOPE)
    endif()
endfunction()

# Sets the flags for the calling folder and all below it.
function(morvane_harden)
    set(morvane_cppflags "")
    set(morvane_cflags "")
    set(morvane_cxxflags "")
    set(morvane_ldflags "")

    find_program(MORVANE_DPKG_BUILDFLAGS dpkg-buildflags)
    mark_as_advanced(MORVANE_DPKG_BUILDFLAGS)
    if(MORVANE_DPKG_BUILDFLAGS)
        set(options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
        string(STRIP "${options} hardening=+all" options)
        foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
            execute_process(
                COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${options}"
                    ${MORVANE_DPKG_BUILDFLAGS} --get ${kind}
                OUTPUT_VARIABLE flags
                RESULT_VARIABLE status
                OUTPUT_STRIP_TRAILING_WHITESPACE)
            if(NOT status EQUAL 0)
                message(WARNING "dpkg-buildflags --get ${kind} failed (${status}): using the project's own hardening flags")
                set(flags "")
            endif()
            separate_arguments(flags UNIX_COMMAND "${flags}")
            # The build type decides the optimisation and debug levels. The path maps
            # make a package reproducible, but would leave a debugger without the
            # sources of a developer's tree.
            list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*|f(file|debug|macro)-prefix-map=.*)$")
            string(TOLOWER ${kind} name)
            set(morvane_${name} ${flags})
        endforeach()
    endif()

    # The C compiler of the same family takes the same flags (only the benchmark has C).
    foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection -Wformat -Werror=format-security)
        morvane_add_compile_flag(morvane_cxxflags ${flag})
        morvane_add_compile_flag(morvane_cflags ${flag})
    endforeach()
    morvane_add_compile_flag(morvane_cppflags -Wdate-time)

    foreach(flag -Wl,-z,relro -Wl,-z,now)
        if(NOT flag IN_LIST morvane_ldflags)
            string(MAKE_C_IDENTIFIER "MORVANE_LINKS${flag}" result)
            check_linker_flag(CXX ${flag} ${result})
            if(${result})
                list(APPEND morvane_ldflags ${flag})
            endif()
        endif()
    endforeach()

    set(CMAKE_POSITION_INDEPENDENT_CODE ON PARENT_SCOPE)
    check_pie_supported(LANGUAGES CXX)

    # _FORTIFY_SOURCE: only for the build types whose flags optimise (the last -O wins).
    set(morvane_fortify "")
    foreach(flag ${morvane_cppflags})
        if(flag MATCHES "^-D_FORTIFY_SOURCE")
            set(morvane_fortify ${flag})
        endif()
    endforeach()
    list(FILTER morvane_cppflags EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
    if(NOT morvane_fortify)
        set(morvane_fortify -D_FORTIFY_SOURCE=2)
    endif()
    set(morvane_optimising_types "")
    foreach(type ${CMAKE_CONFIGURATION_TYPES} ${CMAKE_BUILD_TYPE})
        string(TOUPPER ${type} upper)
        string(REGEX MATCHALL "(^| )-O[^ ]*" levels "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}}")
        list(POP_BACK levels level)
        string(STRIP "${level}" level)
        if(level AND NOT level STREQUAL "-O0")
            list(APPEND morvane_optimising_types ${type})
        endif()
    endforeach()
    if(morvane_optimising_types AND NOT MORVANE_SANITIZE)
        list(JOIN morvane_optimising_types "," types)
        list(APPEND morvane_cppflags "$<$<CONFIG:${types}>:${morvane_fortify}>")
    endif()

    foreach(flag ${morvane_cppflags})
        add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${flag}>")
    endforeach()
    foreach(flag ${morvane_cflags})
        add_compile_options("$<$<COMPILE_LANGUAGE:C>:${flag}>")
    endforeach()
    foreach(flag ${morvane_cxxflags})
        add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${flag}>")
    endforeach()
    add_link_options(${morvane_ldflags})
endfunction()

morvane_harden()
