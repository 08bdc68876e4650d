#pragma once

// The conversion run: loads the picture, shows it scaled in the preview area, writes
// the include file and the value list while it reads every pixel, bottom row first,
// each row left to right in segments of at most SegmentWidth columns copied through
// the strip area, and marks each finished row with a line on the preview.

#include <QString>

#include "platform/picture_area.h"
#include "platform/picture_clip.h"

namespace morvane {

constexpr int SegmentWidth = 100;

// Runs one conversion. Returns when both files are written and closed. Throws Error
// on any failure (the picture cannot be loaded, a side exceeds 32767, a file cannot be
// created, written or closed, the value list is the include file) and Cancelled when
// the event pump reports that the window was closed. Before anything is thrown, what
// was written is flushed and both files are closed. The three areas must outlive the
// call.
void ConvertBitmap(const QString& bmpName, const QString& csvName, const QString& incName,
                   PictureArea& Picture1, PictureClip& PictureClip1, PictureArea& Picture2);

}  // namespace morvane
