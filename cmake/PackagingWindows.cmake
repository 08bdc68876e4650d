# The Windows packages: a zip and an installer (CPack's NSIS generator, Debian's nsis).
#
#   cpack -G ZIP --config build-windows/CPackConfig.cmake    # morvane-<version>-win64.zip
#   cpack -G NSIS --config build-windows/CPackConfig.cmake   # morvane-<version>-win64.exe
#
# Both hold the same tree: bin/morvane.exe (one program: the C and C++ runtimes and the
# picture libraries are linked in), README.md, LICENSE.txt, the licences of the linked
# libraries (licences/, from their Debian source packages), the examples, and the
# pictures the README shows. The installer puts it in Program Files\MORVANE, adds an
# uninstaller (and its entry in the system's list of programs) and a Start menu entry,
# and offers to add bin\ to PATH (not done in a silent install, /S).
#
# Included from the root CMakeLists.txt after the morvane target is defined.

install(TARGETS morvane RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright DESTINATION . RENAME LICENSE.txt)
file(GLOB morvane_library_licences ${MORVANE_WINDOWS_PREFIX}/licences/*.txt)
if(NOT morvane_library_licences)
    message(FATAL_ERROR "no licences of the linked libraries in ${MORVANE_WINDOWS_PREFIX}/licences "
        "(made by scripts/windows/build-libraries.sh)")
endif()
install(FILES ${morvane_library_licences} DESTINATION licences)
# What README links to (cmake/ReadmeFiles.cmake).
include(${PROJECT_SOURCE_DIR}/cmake/ReadmeFiles.cmake)
install(FILES ${MORVANE_README_DOCS} DESTINATION docs)
install(FILES ${MORVANE_README_EXAMPLES} DESTINATION examples)

set(CPACK_PACKAGE_NAME morvane)
# One word: it names a registry key (Software\MORVANE\MORVANE), and the uninstall
# commands below take it unquoted.
set(CPACK_PACKAGE_VENDOR MORVANE)
set(CPACK_PACKAGE_CONTACT "MORVANE developers <morvane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert a picture into a height-field include file for POV-Ray")
set(CPACK_PACKAGE_FILE_NAME "morvane-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "MORVANE")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "MORVANE")
set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/packaging/debian/copyright)

# The zip unpacks to one folder of the package's name (an installer has no such folder).
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/CPackWindowsOptions.cmake CONTENT
    "if(CPACK_GENERATOR STREQUAL \"NSIS\")\n    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)\nendif()\n")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackWindowsOptions.cmake)
# Packing installs what is built, and builds nothing (the installer's test runs beside
# other tests).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_NSIS_PACKAGE_NAME "MORVANE ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "MORVANE ${PROJECT_VERSION}")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY bin)
set(CPACK_PACKAGE_EXECUTABLES morvane MORVANE)
set(CPACK_NSIS_INSTALLED_ICON_NAME bin\\\\morvane.exe)
set(CPACK_NSIS_MODIFY_PATH ON)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_UNINSTALL_NAME Uninstall)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
# A 64-bit installer, like the program: Debian's nsis has the amd64 stubs, and Wine's
# 64-bit prefix (wine64 alone) runs no 32-bit program. CPack's uninstaller removes the
# program's registry key but leaves the vendor's above it, empty: removed at the end.
set(CPACK_NSIS_DEFINES "Target amd64-unicode
Function un.onUninstSuccess
  DeleteRegKey /ifempty SHCTX Software\\\\${CPACK_PACKAGE_VENDOR}
FunctionEnd")

include(CPack)
