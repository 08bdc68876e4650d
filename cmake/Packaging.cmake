# Installation and the Debian package.
#
#   cmake --install build --prefix /usr/local     # bin/, lib/.../morvane/, share/man/man1/, share/doc/morvane/
#   cpack -G DEB --config build/CPackConfig.cmake  # morvane_<version>-1_<arch>.deb
#
# The package holds what `cmake --install` installs, plus the Debian changelog and
# the lintian overrides (the install component "debian", which only the package
# installs). The files Debian wants compressed (the manual page, the changelog) are
# gzipped at build time with -9n: the best compression, no name or time stamp.
#
# Included from the root CMakeLists.txt after the morvane and morvane_window targets
# are defined.

include(GNUInstallDirs)

install(TARGETS morvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program looks for its module here, relative to its own folder (app/).
install(TARGETS morvane_window LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/morvane)

find_program(MORVANE_GZIP gzip REQUIRED)
mark_as_advanced(MORVANE_GZIP)
set(morvane_packaging_dir ${CMAKE_BINARY_DIR}/packaging)
set(morvane_compressed "")
foreach(pair "docs/morvane.1:morvane.1" "packaging/debian/changelog:changelog.Debian")
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 source)
    list(GET pair 1 name)
    add_custom_command(OUTPUT ${morvane_packaging_dir}/${name}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${morvane_packaging_dir}/${name}
        COMMAND ${MORVANE_GZIP} -9nf ${morvane_packaging_dir}/${name}
        DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
        COMMENT "Compressing ${source}"
        VERBATIM)
    list(APPEND morvane_compressed ${morvane_packaging_dir}/${name}.gz)
endforeach()
add_custom_target(morvane_compressed_docs ALL DEPENDS ${morvane_compressed})

install(FILES ${morvane_packaging_dir}/morvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR} OPTIONAL)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What README links to (cmake/ReadmeFiles.cmake).
include(${PROJECT_SOURCE_DIR}/cmake/ReadmeFiles.cmake)
install(FILES ${MORVANE_README_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES ${MORVANE_README_EXAMPLES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(PROGRAMS ${CMAKE_CURRENT_SOURCE_DIR}/examples/render-terrain.sh
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

install(FILES ${morvane_packaging_dir}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME morvane COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_VENDOR "MORVANE developers")
set(CPACK_PACKAGE_CONTACT "MORVANE developers <morvane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert a picture into a height-field include file for POV-Ray")
set(CPACK_PACKAGE_DESCRIPTION
    "morvane reads a picture (BMP, PNG, JPEG, GIF, TIFF, WebP, ...) and writes its\n\
pixels' red components as a value list and as a scene-description include\n\
file that declares them as the array hf_arr, ready for a POV-Ray height-field\n\
or mesh scene. It shows its progress in a window; without a display it\n\
converts without one, for scripts and servers.")
# Everything, then the package's own component.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/")
set(CPACK_STRIP_FILES ON)
# Then strip as Debian does (packaging/debian/strip.cmake).
set(CPACK_MORVANE_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/strip.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debian revision 1 of version 1.0.0: packaging/debian/changelog.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The control file's Description: the summary line, then CPACK_PACKAGE_DESCRIPTION.
# dpkg-shlibdeps names the package of each library the program and its module link,
# with its least version. The picture formats' libraries, loaded at run time, are named
# with theirs by core/CMakeLists.txt: those the reader table names, each described once
# in cmake/Formats.cmake. With it CPack also adds ldconfig calls to the maintainer
# scripts when a shared object lies in a folder right below /usr/lib, as the module
# does in a tree configured for /usr/local (/usr/lib/morvane): useless for a private
# module, and a lintian warning. So by default dpkg-shlibdeps is used only when the
# module goes to a multiarch folder (configured with -DCMAKE_INSTALL_PREFIX=/usr), and
# the libraries are listed by hand otherwise. The platform plug-ins (xcb, offscreen)
# and the picture formats' libraries are loaded at run time (the formats' when a file of
# theirs is first read), so no library dependency names them: they are listed here.
find_program(MORVANE_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(MORVANE_DPKG_SHLIBDEPS)
if(MORVANE_DPKG_SHLIBDEPS AND NOT CMAKE_INSTALL_LIBDIR STREQUAL "lib")
    set(morvane_shlibdeps_default ON)
else()
    set(morvane_shlibdeps_default OFF)
endif()
option(MORVANE_DEB_SHLIBDEPS "Compute the .deb's library dependencies with dpkg-shlibdeps"
    ${morvane_shlibdeps_default})
get_property(morvane_format_packages GLOBAL PROPERTY MORVANE_FORMAT_PACKAGES)
list(JOIN morvane_format_packages ", " morvane_format_depends)
if(MORVANE_DEB_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${morvane_format_depends}, qt6-qpa-plugins")
else()
    # Debian 12 (bookworm) names of every library the core and the module link.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libc6 (>= 2.34), libgcc-s1, libstdc++6, libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), \
${morvane_format_depends}, qt6-qpa-plugins")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "povray")

include(CPack)
