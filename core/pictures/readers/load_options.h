#pragma once

// What the run needs of the picture it loads: given to LoadPicture (picture_loader.h)
// and by it to the reader of the file's format.

namespace morvane {

struct LoadOptions {
    // Samples are read at full depth (readDeepRow); elevation models (signed and float
    // samples) are accepted.
    bool deep = false;
    // False when nothing shows the picture: only the red of each pixel matters, and a
    // reader may keep just that (its pictures' other channels are then 0).
    bool colours = true;
};

}  // namespace morvane
