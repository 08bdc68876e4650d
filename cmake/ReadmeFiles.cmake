# The pages, pictures and examples README links to by relative paths (docs/...,
# examples/...): every package installs them beside README, the Debian package and the
# Windows ones alike.
set(MORVANE_README_DOCS
    ${PROJECT_SOURCE_DIR}/docs/window.png
    ${PROJECT_SOURCE_DIR}/docs/window-windows.png
    ${PROJECT_SOURCE_DIR}/docs/terrain.png
    ${PROJECT_SOURCE_DIR}/docs/terrace.png
    ${PROJECT_SOURCE_DIR}/docs/windows.md
    ${PROJECT_SOURCE_DIR}/docs/building.md
    ${PROJECT_SOURCE_DIR}/docs/design.md
    ${PROJECT_SOURCE_DIR}/docs/benchmarks.md
    ${PROJECT_SOURCE_DIR}/docs/adding-a-format.md)
set(MORVANE_README_EXAMPLES
    ${PROJECT_SOURCE_DIR}/examples/terrain.pov
    ${PROJECT_SOURCE_DIR}/examples/boxes.pov
    ${PROJECT_SOURCE_DIR}/examples/heightmap.png
    ${PROJECT_SOURCE_DIR}/examples/sample.bmp
    ${PROJECT_SOURCE_DIR}/examples/hills16.png
    ${PROJECT_SOURCE_DIR}/examples/dem.tif)
