# Tests in a real X server, each run under xvfb-run by run_under_xvfb.sh, which
# exits 77 (skipped) when xvfb-run is missing. Included from tests/CMakeLists.txt
# after the other tests are defined. Two xvfb-run -a starting at once may pick the
# same display, so these tests never run together. Each takes a few seconds on two
# busy cores (every wait inside has its own limit of 60 s); the limits here only end
# a hang:
#   - real_x_test: the program's window as the X server sees it (needs Xlib), and
#     an X server of its own (Xvfb) that goes away during a run;
#   - terminal_report_test: the program started from a terminal (a pseudo-terminal),
#     whose line is the report: no message box waits, and Ctrl-C shows cleanly;
#   - window_test again, on the xcb platform instead of offscreen.

set(MORVANE_XVFB_DIR ${CMAKE_CURRENT_LIST_DIR})
set(MORVANE_XVFB_RUN sh ${MORVANE_XVFB_DIR}/run_under_xvfb.sh)

find_package(X11)
if(X11_FOUND)
    add_executable(real_x_test ${MORVANE_XVFB_DIR}/real_x_test.cpp)
    target_link_libraries(real_x_test PRIVATE morvane_test_support GTest::gtest_main X11::X11 morvane_warnings)
    target_compile_definitions(real_x_test PRIVATE MORVANE_EXECUTABLE="$<TARGET_FILE:morvane>")
    add_dependencies(real_x_test morvane)
    add_test(NAME real_x_window COMMAND ${MORVANE_XVFB_RUN} $<TARGET_FILE:real_x_test>)
    set_tests_properties(real_x_window PROPERTIES
        SKIP_RETURN_CODE 77 TIMEOUT 120 RESOURCE_LOCK morvane_xvfb)
else()
    message(STATUS "Xlib not found: the real X server test is not built")
endif()

add_executable(terminal_report_test ${MORVANE_XVFB_DIR}/terminal_report_test.cpp)
target_link_libraries(terminal_report_test PRIVATE morvane_test_support GTest::gtest_main morvane_warnings)
target_compile_definitions(terminal_report_test PRIVATE MORVANE_EXECUTABLE="$<TARGET_FILE:morvane>")
add_dependencies(terminal_report_test morvane)
add_test(NAME terminal_report_on_x COMMAND ${MORVANE_XVFB_RUN} $<TARGET_FILE:terminal_report_test>)
set_tests_properties(terminal_report_on_x PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 120 RESOURCE_LOCK morvane_xvfb)

if(TARGET window_test)
    add_test(NAME window_test_on_x COMMAND ${MORVANE_XVFB_RUN} $<TARGET_FILE:window_test>)
    set_tests_properties(window_test_on_x PROPERTIES
        SKIP_RETURN_CODE 77 TIMEOUT 120 RESOURCE_LOCK morvane_xvfb ENVIRONMENT "QT_QPA_PLATFORM=xcb")
endif()
