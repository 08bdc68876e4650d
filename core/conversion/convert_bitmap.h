#pragma once

// The conversion run: loads the picture, shows it scaled in the preview area, writes
// the include file and the value list while it reads every pixel, bottom row first,
// each row left to right in segments of at most SegmentWidth columns copied through
// the strip area, and marks each finished row with a line on the preview.

#include <string>

#include "core/pictures/picture_area.h"
#include "core/pictures/picture_clip.h"
#include "core/pictures/readers/picture_loader.h"

namespace morvane {

constexpr int SegmentWidth = 100;

// Runs one conversion. Returns when both files are written and closed. Throws Error
// on any failure (the picture cannot be loaded, a side exceeds 32767, a file cannot be
// created, written or closed, the value list is the include file), Cancelled when the
// event pump reports that the window was closed and Interrupted when it reports a
// signal; ForeignFormat (core/pictures/readers/picture_loader.h) passes through. The value
// list and the include file are compared before either is created, and both are
// opened and locked against other conversions before either is emptied (a refusal
// leaves them as they were, and removes what the run created); an output named like
// the image has the image's pixels read in first. Before anything is thrown,
// what was written is flushed and both files are closed. The three areas must outlive
// the call.
//
// With options.deep the samples are the picture's at full depth (readDeepRow, 0 ...
// 65535) and the include file declares hf_min and hf_max (deepScale); the preview and
// the strip show the picture as ever. `options` go to the picture loader.
void ConvertBitmap(const std::string& bmpName, const std::string& csvName,
                   const std::string& incName, PictureArea& Picture1, PictureClip& PictureClip1,
                   PictureArea& Picture2, const LoadOptions& options = {});

// What follows a run as it goes (the terminal's progress line). None by default.
class RunProgress {
public:
    virtual ~RunProgress() = default;
    // Both files are open; `rows` rows are to be read.
    virtual void started(int rows) = 0;
    // Another row is written; `rowsDone` of them so far.
    virtual void rowDone(int rowsDone) = 0;
    // The run ended, whichever way, before anything is reported.
    virtual void ended() = 0;
};
// Not owned; it must outlive its use or be reset.
void setRunProgress(RunProgress* progress);

// For a window system that is about to end the process (its display went away):
// flushes and closes the files of the run in progress, reports
// "<reason>: <include file> and <value list> are incomplete" ("... are as they were"
// before the run emptied them, just "<reason>" when no run holds files) on standard
// error and ends the program with status 1.
[[noreturn]] void endProgramAtOnce(const std::string& reason);

}  // namespace morvane
