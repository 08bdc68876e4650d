# The platform layer (platform.h): the side of the system the core is built for, and
# what both sides share. Included by core/CMakeLists.txt, which adds
# ${morvane_platform_sources} to the core.
if(WIN32)
    set(morvane_platform_side platform_windows.cpp)
else()
    set(morvane_platform_side platform_posix.cpp)
endif()
set(morvane_platform_sources
    ${CMAKE_CURRENT_LIST_DIR}/command_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/${morvane_platform_side})
