#include "core/conversion/convert_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

#include "core/base/error.h"
#include "core/base/events.h"
#include "core/base/names.h"
#include "core/base/report.h"
#include "core/conversion/include_writer.h"
#include "core/conversion/sample_text.h"
#include "core/conversion/value_list_writer.h"
#include "core/files/text_file.h"
#include "core/pictures/picture_limits.h"
#include "core/pictures/readers/picture_loader.h"

namespace morvane {
namespace {

constexpr Colour kProgressColour = 0x10000;

RunProgress* g_progress = nullptr;

// Runs f, dropping whatever it throws: for clean-up on a path that already fails.
template <class F>
void ignoringErrors(F&& f) noexcept {
    try {
        f();
    } catch (...) {
    }
}

// The two open output files and their writers, from the opening of the include file
// to the closing of both. While they are open, signals stop the run at its next
// event pump instead of ending the program, and endProgramAtOnce() can close them.
class Outputs {
public:
    // The value list and the include file must be two files: the same name twice, or
    // two names of one file, would interleave two writers, so it is refused before
    // either file is created.
    Outputs(const std::string& incName, const std::string& csvName)
        : m_incName(incName), m_csvName(csvName) {
        if (sameFile(csvName, incName)) throw fileAlreadyOpen();
        s_current = this;
    }
    // The include file, then the value list, are opened and locked; only when both are
    // held is either emptied, so that an output another conversion is writing stops
    // the run with both files as they were. A name that only became one with the
    // include file once it existed (a link to where it was created) is still caught
    // before the value list is opened.
    // `scale`: what a full-depth run's samples stand for; nullptr for a run of 0 ... 255.
    void open(int width, int height, const SampleScale* scale) {
        try {
            m_incFile = std::make_unique<TextFile>(m_incName);
            if (m_incFile->isSameFileAs(m_csvName)) throw fileAlreadyOpen();
            m_csvFile = std::make_unique<TextFile>(m_csvName);
        } catch (const Interrupted& interrupted) {
            throw Interrupted(interrupted.signal(), false);
        }
        m_incFile->empty();
        m_csvFile->empty();
        m_emptied = true;
        const bool deep = scale != nullptr;
        m_inc.emplace(*m_incFile, IncludeWriter::expectedSize(width, height, deep));
        if (deep)
            m_inc->writeHeader(width, height, *scale);
        else
            m_inc->writeHeader(width, height);
        m_csv.emplace(*m_csvFile, ValueListWriter::expectedSize(width, height, deep));
        m_csv->writeHeader(width, height);
    }
    ~Outputs() {
        if (s_current == this) s_current = nullptr;
    }
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;

    IncludeWriter& inc() { return *m_inc; }
    ValueListWriter& csv() { return *m_csv; }

    void finish() {
        m_inc->writeClosing();
        m_inc->flush();
        m_incFile->close();
        m_csv->flush();
        m_csvFile->close();
    }
    // On the failure path: what was written is flushed and both files are closed,
    // ignoring further errors, so that the report comes after the files are complete
    // as far as they go.
    void abandon() noexcept {
        if (!m_emptied) {
            // Nothing written: files this run created go again, the others are untouched.
            if (m_csvFile) m_csvFile->discard();
            if (m_incFile) m_incFile->discard();
            return;
        }
        if (m_inc) ignoringErrors([this] { m_inc->flush(); });
        if (m_csv) ignoringErrors([this] { m_csv->flush(); });
        if (m_incFile) ignoringErrors([this] { m_incFile->close(); });
        if (m_csvFile) ignoringErrors([this] { m_csvFile->close(); });
    }
    // What the files opened so far hold; empty when none is open yet.
    std::string incomplete() const {
        if (!m_incFile) return {};
        if (!m_emptied)
            return displayName(m_incName) + " and " + displayName(m_csvName) + " are as they were";
        return displayName(m_incName) + " and " + displayName(m_csvName) + " are incomplete";
    }

    static Outputs* current() { return s_current; }

private:
    Error fileAlreadyOpen() const {
        return Error("cannot create " + displayName(m_csvName) +
                     ": file already open (it is the include file " + displayName(m_incName) + ")");
    }

    static inline Outputs* s_current = nullptr;
    std::string m_incName;
    std::string m_csvName;
    OutputsOpen m_open;
    bool m_emptied = false;  // both files are held and emptied
    std::unique_ptr<TextFile> m_incFile;
    std::optional<IncludeWriter> m_inc;
    std::unique_ptr<TextFile> m_csvFile;
    std::optional<ValueListWriter> m_csv;
};

// Single precision to 16 bits: to nearest, halves to even, checked.
short roundToInt16(float value, const char* what) {
    return toInt16(static_cast<long long>(std::nearbyint(static_cast<double>(value))), what);
}

// Loads the picture into the clip; its sides pass as 16-bit integers, so a larger
// picture is an overflow, raised before either output file is opened.
void loadPicture(const std::string& bmpName, const LoadOptions& options, PictureClip& clip,
                 short* W, short* H) {
    clip.setPicture(LoadPicture(bmpName, options));
    checkSides(bmpName, clip.Width(), clip.Height());
    *W = static_cast<short>(clip.Width());
    *H = static_cast<short>(clip.Height());
}

// The whole picture stretched to the preview's inner size.
void showPreview(PictureArea& preview, PictureClip& clip, short W, short H) {
    clip.setClipX(0);
    clip.setClipY(0);
    clip.setClipWidth(W);
    clip.setClipHeight(H);
    clip.setStretchX(roundToInt16(preview.ScaleWidth(), "preview width"));
    clip.setStretchY(roundToInt16(preview.ScaleHeight(), "preview height"));
    preview.setScaleMode(3);
    preview.setPicture(clip.Clip());
}

// Copies the segment of n columns from x0 of row y into the strip, which becomes n
// pixels wide and 1 high with one scale unit per pixel.
void copySegment(PictureClip& clip, PictureArea& strip, short x0, short y, short n) {
    clip.setClipX(x0);
    clip.setClipY(y);
    clip.setClipWidth(n);
    clip.setClipHeight(1);
    clip.setStretchX(n);
    clip.setStretchY(1);
    strip.setPicture(clip.Clip());
    strip.setWidth(clip.ClipWidth());
    strip.setHeight(clip.ClipHeight());
    strip.setScaleWidth(clip.ClipWidth());
    strip.setScaleHeight(clip.ClipHeight());
}

// Each sample goes to the row line and to the value list in one pass.
void writeSamples(Outputs& out, const Colour* colours, short n) {
    char* inc = out.inc().reserveSamples(n);
    char* csv = out.csv().reserveSamples(n);
    // A colour of 0 or more (any colour a picture has) gives its red byte; only "no
    // colour" (-1) needs the signed remainder.
    Colour signs = 0;
    for (short k = 0; k < n; ++k) signs |= colours[k];
    if (signs >= 0) {
#pragma GCC unroll 4
        for (short k = 0; k < n; ++k) {
            const auto red = static_cast<std::size_t>(colours[k] & 0xff);
            inc = putRowByte(inc, red);
            csv = putValueByte(csv, red);
        }
    } else {
        for (short k = 0; k < n; ++k) {
            const std::int32_t sample = colours[k] % 256;
            inc = putRowSample(inc, sample);
            csv = putValueLine(csv, sample);
        }
    }
    out.inc().commitSamples(inc);
    out.csv().commitSamples(csv);
}

// Full-depth samples, in the same single pass.
void writeDeepSamples(Outputs& out, const std::uint16_t* samples, short n) {
    char* inc = out.inc().reserveSamples(n);
    char* csv = out.csv().reserveSamples(n);
    for (short k = 0; k < n; ++k) putDeep(samples[k], inc, csv);
    out.inc().commitSamples(inc);
    out.csv().commitSamples(csv);
}

// The progress mark of row y climbs from one row's height above the bottom edge to
// the top edge (y = 0). Each end is computed on its own, from its own reading of the
// preview's height, in double precision, then rounded to single.
void markRow(PictureArea& preview, int y, int H) {
    const auto v1 = static_cast<float>(static_cast<double>(preview.ScaleHeight()) * y / H);
    const auto v2 = static_cast<float>(static_cast<double>(preview.ScaleHeight()) * y / H);
    preview.Line(1, v1, preview.ScaleWidth() - 1, v2, kProgressColour);
}

class ProgressScope {
public:
    explicit ProgressScope(int rows) {
        if (g_progress) g_progress->started(rows);
    }
    ~ProgressScope() {
        if (g_progress) g_progress->ended();
    }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
};

}  // namespace

void setRunProgress(RunProgress* progress) { g_progress = progress; }

void ConvertBitmap(const std::string& bmpName, const std::string& csvName,
                   const std::string& incName, PictureArea& Picture1, PictureClip& PictureClip1,
                   PictureArea& Picture2, const LoadOptions& options) {
    short W = 0, H = 0;
    loadPicture(bmpName, options, PictureClip1, &W, &H);
    std::optional<SampleScale> scale;
    if (options.deep) scale = PictureClip1.picture().deepScale();
    showPreview(Picture1, PictureClip1, W, H);
    Picture2.setScaleMode(3);

    // Pixels may still be read from the image file as the run goes; an output that
    // names the image itself would empty it first, so its pixels are read in now.
    PictureClip1.picture().detachFrom(incName);
    PictureClip1.picture().detachFrom(csvName);

    // The window's events since the picture was read, before either output is
    // touched: a display lost meanwhile ends the program with both files as they were.
    // A close request seen here stays pending: runs are cancelled at a row's pump.
    try {
        DoEvents();
    } catch (const Cancelled&) {
        requestCancel();
    }

    Outputs out(incName, csvName);
    try {
        out.open(W, H, scale ? &*scale : nullptr);
        const ProgressScope progress(H);
        const int lastSegment = (W - 1) / SegmentWidth;
        for (int y = H - 1; y >= 0; --y) {
            out.inc().beginRow();
            for (int j = 0; j <= lastSegment; ++j) {
                const short n = toInt16(std::min(SegmentWidth, W - SegmentWidth * j), "segment");
                const short x0 = toInt16(SegmentWidth * j, "segment start");
                copySegment(PictureClip1, Picture2, x0, toInt16(y, "row"), n);
                if (options.deep) {
                    // The samples come from the picture itself: the strip shows colours.
                    std::uint16_t samples[SegmentWidth];
                    PictureClip1.picture().readDeepRow(y, x0, n, samples);
                    writeDeepSamples(out, samples, n);
                } else {
                    // The strip's points (k, 0) for k = 0 ... n - 1, read in one call.
                    Colour scratch[SegmentWidth];
                    writeSamples(out, Picture2.points(0, n, scratch), n);
                }
            }
            out.inc().endRow(y);
            markRow(Picture1, y, H);
            if (g_progress) g_progress->rowDone(H - y);
            DoEvents();
        }
        out.finish();
    } catch (...) {
        out.abandon();
        throw;
    }
}

void endProgramAtOnce(const std::string& reason) {
    Outputs* out = Outputs::current();
    if (out && !out->incomplete().empty()) {
        out->abandon();
        if (g_progress) g_progress->ended();
        ErrorReport::writeLine(reason + ": " + out->incomplete());
    } else {
        ErrorReport::writeLine(reason);
    }
    std::_Exit(1);
}

}  // namespace morvane
