#pragma once

// The picture loader: reads an image file into a Picture. BMP files (those that begin
// with "BM") go to our own exact reader (platform/bmp_reader.h), TIFF files to ours
// where it knows the layout (platform/tiff_reader.h); every other format goes to
// Qt's image reader, with its allocation limit lifted so that any picture
// whose sides lie in 1 ... 32767 loads when memory allows.

#include <QString>

#include "platform/picture.h"

namespace morvane {

// Loads the picture named `name` (relative names refer to the current directory).
// Throws Error("<name>: <reason>") when the file cannot be opened, is not a picture,
// or cannot be decoded.
Picture LoadPicture(const QString& name);

}  // namespace morvane
