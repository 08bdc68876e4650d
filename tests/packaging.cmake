# Tests of the manual page, the Debian package, the example scenes and README's commands.
# Each script exits 77 when a tool it needs (mandoc/groff, cpack/dpkg-deb, povray, git) is missing.
# Included from tests/CMakeLists.txt.

set(MORVANE_SCRIPT_TESTS_DIR ${CMAKE_SOURCE_DIR}/tests/scripts)

add_test(NAME man_page_lints
    COMMAND sh ${MORVANE_SCRIPT_TESTS_DIR}/man_lint.sh
        ${CMAKE_SOURCE_DIR}/docs/morvane.1 ${PROJECT_VERSION})


add_test(NAME example_scene_renders
    COMMAND sh ${MORVANE_SCRIPT_TESTS_DIR}/render_terrain.sh
        ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR} $<TARGET_FILE:morvane>)

add_test(NAME smallest_scene_renders
    COMMAND sh ${MORVANE_SCRIPT_TESTS_DIR}/smallest_scene.sh
        ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR} $<TARGET_FILE:morvane>)

# README's marked command blocks, run as written in a copy of the tracked files with the
# built program as build/morvane; they must leave nothing that git lists.
add_test(NAME readme_commands_run
    COMMAND bash ${MORVANE_SCRIPT_TESTS_DIR}/readme_commands.sh
        ${CMAKE_SOURCE_DIR} $<TARGET_FILE:morvane> ${CMAKE_BINARY_DIR})

set_tests_properties(man_page_lints example_scene_renders smallest_scene_renders readme_commands_run
    PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
set_tests_properties(example_scene_renders smallest_scene_renders
    PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
# A package is made from a release build: a sanitizer build has no fortified functions
# (its interceptors stand in for them), which lintian rightly reports, so it makes none.
if(NOT MORVANE_SANITIZE)
    add_test(NAME deb_package_installs_and_converts
        COMMAND sh ${MORVANE_SCRIPT_TESTS_DIR}/deb_package.sh
            ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR} ${CMAKE_CPACK_COMMAND})
    # It writes below the build folder, and cpack first brings the whole tree up to
    # date, one file at a time, then installs it, and lintian takes its time: about
    # 20 s on two busy cores once the tree is built, which the test suite does first.
    set_tests_properties(deb_package_installs_and_converts PROPERTIES
        SKIP_RETURN_CODE 77 RUN_SERIAL ON TIMEOUT 180)
endif()
