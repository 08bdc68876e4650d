#pragma once

// A picture of which one frame holds a rectangle and one colour the rest (a GIF's first
// frame on its logical screen, an animated WebP's on its canvas): only the frame's
// pixels are held, and pixels outside it are the background colour, given as rows are
// read. A small frame on a large screen thus takes the memory of the frame.

#include "core/pictures/picture.h"

namespace morvane {

// Where a frame lies on its picture, in pixels; inside the picture, or empty.
struct FrameArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The width × height picture whose pixels inside `area` are those of `frame` (a picture
// of the area's size, its top left pixel at the area's top left corner) and whose other
// pixels are `background`. An empty area takes no frame (it may be null). A frame that
// covers the whole picture is returned as it is.
Picture frameOnBackground(int width, int height, Colour background, const FrameArea& area,
                          Picture frame);

}  // namespace morvane
