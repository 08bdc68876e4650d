# The Windows window's tests, for the Windows build: included by tests/windows/ after
# its runner (wine-run.sh, MORVANE_WINE_PREFIX) and the test helpers are defined.
#   - win32_window: win32_window_test under Wine on an X server of its own (Xvfb),
#     through run-with-display.sh, which exits 77 (skipped) without xvfb-run;
#   - win32_window_without_display: the same binary's WithoutDisplay tests with no
#     display at all, where no window can be made;
#   - win32_window_screenshot: the window after a run, captured from the screen and
#     checked (window-windows.bmp in the build folder; docs/window-windows.png is it).
# The X server tests never run together (RESOURCE_LOCK, as for tests/xvfb).

add_executable(win32_window_test ${CMAKE_CURRENT_LIST_DIR}/win32_window_test.cpp)
target_link_libraries(win32_window_test PRIVATE morvane_win32_window
    GTest::gtest_main morvane_warnings)
target_compile_definitions(win32_window_test PRIVATE ${MORVANE_WINDOWS_DEFINITIONS})

add_executable(win32_window_screenshot ${CMAKE_CURRENT_LIST_DIR}/window_screenshot.cpp)
target_link_libraries(win32_window_screenshot PRIVATE morvane_win32_window
    morvane_warnings)
target_compile_definitions(win32_window_screenshot PRIVATE ${MORVANE_WINDOWS_DEFINITIONS})

# A prefix of their own: Wine's desktop belongs to the prefix's server, and one started
# by a test without a display would have no display for the window.
set(morvane_with_display sh ${CMAKE_CURRENT_LIST_DIR}/run-with-display.sh
    ${morvane_wine_run} ${MORVANE_WINE_PREFIX}-display)
add_test(NAME win32_window COMMAND ${morvane_with_display} $<TARGET_FILE:win32_window_test>
    --gtest_filter=-WithoutDisplay.*)
add_test(NAME win32_window_screenshot COMMAND ${morvane_with_display}
    $<TARGET_FILE:win32_window_screenshot> ${CMAKE_CURRENT_BINARY_DIR}/window-windows.bmp)
set_tests_properties(win32_window win32_window_screenshot PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 300 RESOURCE_LOCK morvane_xvfb)
add_test(NAME win32_window_without_display
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
        ${morvane_wine_run} ${MORVANE_WINE_PREFIX} $<TARGET_FILE:win32_window_test>
        --gtest_filter=WithoutDisplay.*)
set_tests_properties(win32_window_without_display PROPERTIES TIMEOUT 300)
