#include "conversion/convert_bitmap.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "conversion/include_writer.h"
#include "conversion/sample_text.h"
#include "conversion/value_list_writer.h"
#include "platform/error.h"
#include "platform/events.h"
#include "platform/picture_loader.h"
#include "platform/text_file.h"

namespace morvane {
namespace {

constexpr Colour kProgressColour = 0x10000;

// Single precision to 16 bits: to nearest, halves to even, checked.
short roundToInt16(float value, const char* what) {
    return toInt16(static_cast<long long>(std::nearbyint(static_cast<double>(value))), what);
}

// The two open output files and their writers. On the failure path, what was
// written is flushed and both files are closed, ignoring further errors, so that the
// report comes after the files are complete as far as they go.
class Outputs {
public:
    void openInclude(const QString& name) {
        m_incFile = std::make_unique<TextFile>(name);
        m_inc.emplace(*m_incFile);
    }
    void openValueList(const QString& name) {
        // One file under two names would interleave two writers; the include file is
        // already open, so the value list cannot be opened over it.
        if (name == m_incFile->name() || m_incFile->isSameFileAs(name))
            throw Error(QStringLiteral("cannot create %1: file already open (it is the include file %2)")
                            .arg(displayName(name), displayName(m_incFile->name())));
        m_csvFile = std::make_unique<TextFile>(name);
        m_csv.emplace(*m_csvFile);
    }
    IncludeWriter& inc() { return *m_inc; }
    ValueListWriter& csv() { return *m_csv; }

    void finish() {
        m_inc->flush();
        m_incFile->close();
        m_csv->flush();
        m_csvFile->close();
    }
    void abandon() noexcept {
        try {
            if (m_inc) m_inc->flush();
        } catch (...) {
        }
        try {
            if (m_csv) m_csv->flush();
        } catch (...) {
        }
        try {
            if (m_incFile) m_incFile->close();
        } catch (...) {
        }
        try {
            if (m_csvFile) m_csvFile->close();
        } catch (...) {
        }
    }

private:
    std::unique_ptr<TextFile> m_incFile;
    std::optional<IncludeWriter> m_inc;
    std::unique_ptr<TextFile> m_csvFile;
    std::optional<ValueListWriter> m_csv;
};

}  // namespace

void ConvertBitmap(const QString& bmpName, const QString& csvName, const QString& incName,
                   PictureArea& Picture1, PictureClip& PictureClip1, PictureArea& Picture2) {
    PictureClip1.setPicture(LoadPicture(bmpName));
    // Sides pass as 16-bit integers: a larger picture is an overflow, raised before
    // either output file is opened.
    short W = 0, H = 0;
    try {
        W = toInt16(PictureClip1.Width(), "picture width");
        H = toInt16(PictureClip1.Height(), "picture height");
    } catch (const Error& error) {
        throw Error(QStringLiteral("%1: %2").arg(displayName(bmpName), error.message()));
    }

    // The preview: the whole picture stretched to the preview's inner size.
    PictureClip1.setClipX(0);
    PictureClip1.setClipY(0);
    PictureClip1.setClipWidth(W);
    PictureClip1.setClipHeight(H);
    PictureClip1.setStretchX(roundToInt16(Picture1.ScaleWidth(), "preview width"));
    PictureClip1.setStretchY(roundToInt16(Picture1.ScaleHeight(), "preview height"));
    Picture1.setScaleMode(3);
    Picture1.setPicture(PictureClip1.Clip());
    Picture2.setScaleMode(3);

    // Pixels may still be read from the image file as the run goes; an output that
    // names the image itself would empty it first, so its pixels are read in now.
    PictureClip1.picture().detachFrom(incName);
    PictureClip1.picture().detachFrom(csvName);

    Outputs out;
    try {
        out.openInclude(incName);
        out.inc().writeHeader(W, H);
        out.openValueList(csvName);
        out.csv().writeHeader(W, H);

        const int lastSegment = (W - 1) / SegmentWidth;
        for (int y = H - 1; y >= 0; --y) {
            out.inc().beginRow();
            for (int j = 0; j <= lastSegment; ++j) {
                const short n = toInt16(std::min(SegmentWidth, W - SegmentWidth * j), "segment");
                PictureClip1.setClipX(toInt16(SegmentWidth * j, "segment start"));
                PictureClip1.setClipY(toInt16(y, "row"));
                PictureClip1.setClipWidth(n);
                PictureClip1.setClipHeight(1);
                PictureClip1.setStretchX(n);
                PictureClip1.setStretchY(1);

                Picture2.setPicture(PictureClip1.Clip());
                Picture2.setWidth(PictureClip1.ClipWidth());
                Picture2.setHeight(PictureClip1.ClipHeight());
                Picture2.setScaleWidth(PictureClip1.ClipWidth());
                Picture2.setScaleHeight(PictureClip1.ClipHeight());

                // The strip's points (k, 0) for k = 0 ... n - 1, read in one call.
                Colour scratch[SegmentWidth];
                const Colour* colours = Picture2.points(0, n, scratch);
                // Each sample goes to the row line and to the value list in one pass.
                char* inc = out.inc().reserveSamples(n);
                char* csv = out.csv().reserveSamples(n);
                // A colour of 0 or more (any colour a picture has) gives its red byte;
                // only "no colour" (-1) needs the signed remainder.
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
            out.inc().endRow(y);

            // The progress mark climbs from one row's height above the bottom edge to
            // the top edge (y = 0).
            const auto v1 = static_cast<float>(static_cast<double>(Picture1.ScaleHeight()) * y / H);
            const auto v2 = static_cast<float>(static_cast<double>(Picture1.ScaleHeight()) * y / H);
            Picture1.Line(1, v1, Picture1.ScaleWidth() - 1, v2, kProgressColour);
            DoEvents();
        }
        out.inc().writeClosing();
        out.finish();
    } catch (...) {
        out.abandon();
        throw;
    }
}

}  // namespace morvane
