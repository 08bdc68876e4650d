# Installation and the Debian package.
#
#   cmake --install build --prefix /usr/local     # bin/, share/man/man1/, share/doc/morvane/
#   cpack -G DEB --config build/CPackConfig.cmake  # morvane_<version>_<arch>.deb
#
# Included from the root CMakeLists.txt after the morvane target is defined.

include(GNUInstallDirs)

install(TARGETS morvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/morvane.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR} OPTIONAL)
install(FILES
        ${CMAKE_CURRENT_SOURCE_DIR}/examples/terrain.pov
        ${CMAKE_CURRENT_SOURCE_DIR}/examples/heightmap.png
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(PROGRAMS ${CMAKE_CURRENT_SOURCE_DIR}/examples/render-terrain.sh
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_PACKAGE_VENDOR "MORVANE developers")
set(CPACK_PACKAGE_CONTACT "MORVANE developers <morvane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert a picture into a height-field include file for POV-Ray")
set(CPACK_PACKAGE_DESCRIPTION
    "morvane reads a picture (BMP, PNG, JPEG, GIF, TIFF, WebP, ...) and writes its\n\
pixels' red components as a value list and as a scene-description include\n\
file that declares them as the array hf_arr, ready for a POV-Ray height-field\n\
or mesh scene. It shows its progress in a window, and runs without a display\n\
on Qt's offscreen platform.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The control file's Description: the summary line, then CPACK_PACKAGE_DESCRIPTION.
# The platform plug-ins (xcb, offscreen) are loaded at run time, so no library
# dependency names them.
option(MORVANE_DEB_SHLIBDEPS "Compute the .deb's library dependencies with dpkg-shlibdeps" OFF)
if(MORVANE_DEB_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
else()
    # Debian 12 (bookworm) names.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libc6, libgcc-s1, libstdc++6, libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libtiff6, qt6-qpa-plugins")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "povray")

include(CPack)
