// The main window as the user sees it: its controls, what a conversion run shows in
// the preview and the strip, the idle window, closing it during a run and the error
// report. Pixels are read back with grab().

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include "core/base/error.h"
#include "core/base/events.h"
#include "core/conversion/convert_bitmap.h"
#include "core/pictures/readers/picture_loader.h"
#include "core/startup/startup_sequence.h"
#include "tests/support/qt_environment.h"
#include "tests/support/test_support.h"
#include "window/error_report.h"
#include "window/morvane_frm.h"
#include "window/qt_image_bridge.h"
#include "window/text_names.h"

namespace {

using morvane::Colour;
using morvane::morvane_frm;
using morvane::PictureAreaWidget;

using morvane::test::fileExists;
using morvane::test::processEventsFor;
using morvane::test::processEventsUntil;
using morvane::test::readFile;
using morvane::test::writeFile;

// True when this process holds a descriptor open on `path`.
bool fileIsOpen(const std::string& path) {
    const QString target = QFileInfo(QString::fromStdString(path)).canonicalFilePath();
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
        if (fd.symLinkTarget() == target) return true;
    return false;
}

bool isUniform(const QImage& image) {
    QImage uniform(image.size(), QImage::Format_RGB32);
    uniform.fill(image.pixel(0, 0));
    return image.convertToFormat(QImage::Format_RGB32) == uniform;
}

// A picture's colour as 0x00BBGGRR at (x, y), y = 0 the top row.
using ColourAt = std::function<std::uint32_t(int x, int y)>;
std::uint32_t rgb(int r, int g, int b) {
    return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16;
}
QRgb toQRgb(std::uint32_t c) { return morvane::toQRgb(static_cast<Colour>(c)); }

// DoEvents hands the window its events, as in the program.
class QtEventPump final : public morvane::EventPump {
public:
    void pump() override { QCoreApplication::processEvents(); }
};

// Sets the message-box policy until the end of the scope, then puts the default back,
// even when a failed assertion leaves the test early.
class MessageBoxPolicyGuard {
public:
    explicit MessageBoxPolicyGuard(morvane::MessageBoxPolicy policy) { morvane::setMessageBoxPolicy(policy); }
    ~MessageBoxPolicyGuard() { morvane::setMessageBoxPolicy(morvane::MessageBoxPolicy::RealDisplayOnly); }
    MessageBoxPolicyGuard(const MessageBoxPolicyGuard&) = delete;
    MessageBoxPolicyGuard& operator=(const MessageBoxPolicyGuard&) = delete;
};

class WindowTest : public ::testing::Test {
protected:
    // As in the window module: events pumped during a run, and the pictures the core
    // does not read handed to Qt's image plugins.
    void SetUp() override {
        morvane::setEventPump(&pump);
        morvane::setForeignReader(morvane::readWithQt);
        form.show();
        processEventsFor(20);
    }
    void TearDown() override {
        morvane::setEventPump(nullptr);
        morvane::setForeignReader(nullptr);
    }

    std::string path(const char* name) const { return dir.file(name); }

    // A 24-bit BMP of w × h pixels of the given colours.
    std::string save(int w, int h, const ColourAt& colour) const {
        const std::string name = path("in.bmp");
        EXPECT_TRUE(writeFile(name, morvane::test::bmp24Colours(w, h, colour)));
        return name;
    }

    void convert(const std::string& image) {
        morvane::ConvertBitmap(image, path("out.csv"), path("out.inc"), *form.Picture1, form.PictureClip1,
                               *form.Picture2);
    }

    std::optional<int> startUp(const std::vector<std::string>& arguments) {
        return morvane::runStartupSequence(windowForm, arguments, report);
    }

    // The preview's inner area as it is on the screen.
    QImage previewInner() const {
        const int b = form.Picture1->border();
        return form.Picture1->grab()
            .toImage()
            .convertToFormat(QImage::Format_RGB32)
            .copy(b, b, form.Picture1->innerWidth(), form.Picture1->innerHeight());
    }

    morvane::test::TempDir dir;
    QtEventPump pump;
    morvane_frm form;
    morvane::WindowForm windowForm{form};
    morvane::MessageBoxReport report{&form};
};

TEST_F(WindowTest, ControlsSitWhereTheLayoutPutsThem) {
    enum Kind { Field, Area };
    struct Control {
        const char* name;
        Kind kind;
        QRect geometry;
        const char* text;  // fields only
    };
    const Control controls[] = {
        {"BmpName", Field, {4, 4, 77, 17}, ".bmp"},       {"CsvName", Field, {88, 4, 77, 17}, ".csv"},
        {"IncName", Field, {172, 4, 77, 17}, ".inc"},     {"Picture1", Area, {4, 24, 221, 221}, nullptr},
        {"Picture2", Area, {240, 24, 221, 221}, nullptr},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        auto* widget = form.findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget(), &form);
        EXPECT_EQ(widget->geometry(), c.geometry);
        EXPECT_TRUE(widget->isVisible());
        EXPECT_TRUE(widget->focusPolicy() & Qt::TabFocus);
        if (c.kind == Field) {
            auto* field = qobject_cast<QLineEdit*>(widget);
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->text(), QString::fromLatin1(c.text));
            EXPECT_FALSE(field->isReadOnly());
        } else {
            EXPECT_NE(dynamic_cast<PictureAreaWidget*>(widget), nullptr);
        }
    }

    EXPECT_EQ(form.objectName(), QStringLiteral("morvane_frm"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("MORVANE"));
    EXPECT_EQ(form.geometry(), QRect(170, 364, 465, 249));  // the client area
    EXPECT_EQ(form.minimumSize(), form.maximumSize());

    // The preview has the default two-pixel sunken border, the strip none; the run
    // reads the inner size as the scale.
    struct AreaCase {
        const char* name;
        PictureAreaWidget* area;
        int border;
        bool persistent;
    };
    for (const AreaCase& a :
         {AreaCase{"Picture1", form.Picture1, 2, false}, AreaCase{"Picture2", form.Picture2, 0, true}}) {
        SCOPED_TRACE(a.name);
        EXPECT_EQ(a.area->frameWidth(), a.border);
        EXPECT_EQ(a.area->border(), a.border);
        EXPECT_EQ(a.area->contentsRect(), QRect(a.border, a.border, 221 - 2 * a.border, 221 - 2 * a.border));
        EXPECT_EQ(a.area->ScaleWidth(), static_cast<float>(221 - 2 * a.border));
        EXPECT_EQ(a.area->ScaleHeight(), static_cast<float>(221 - 2 * a.border));
        EXPECT_EQ(a.area->persistent(), a.persistent);
    }
    EXPECT_EQ(form.Picture1->frameShadow(), QFrame::Sunken);
}

TEST_F(WindowTest, TabVisitsTheControlsInTabIndexOrder) {
    form.activateWindow();
    form.BmpName->setFocus();
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::focusWidget() == form.BmpName; }));
    std::vector<QString> visited;
    for (int i = 0; i < 6; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        visited.push_back(focus->objectName());
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::sendEvent(focus, &tab);
    }
    const std::vector<QString> expected = {"BmpName", "CsvName", "Picture1", "Picture2", "IncName", "BmpName"};
    EXPECT_EQ(visited, expected);
}

TEST_F(WindowTest, IdleWindowShowsItsInitialStateUntilClosed) {
    EXPECT_EQ(startUp({}), std::nullopt);
    processEventsFor(50);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.BmpName->text(), QStringLiteral(".bmp"));
    EXPECT_EQ(form.CsvName->text(), QStringLiteral(".csv"));
    EXPECT_EQ(form.IncName->text(), QStringLiteral(".inc"));

    // The preview is an empty square inside a border of other colours.
    const QImage preview = form.Picture1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage inner = previewInner();
    const QRgb fill = inner.pixel(0, 0);
    EXPECT_TRUE(isUniform(inner));
    for (const QPoint ring : {QPoint(0, 110), QPoint(110, 0), QPoint(220, 110), QPoint(110, 220)})
        EXPECT_NE(preview.pixel(ring), fill) << "no border at " << ring.x() << "," << ring.y();
    EXPECT_TRUE(form.Picture1->picture().isNull());

    // The strip is an empty square with no border: one colour to its edges.
    const QImage strip = form.Picture2->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(strip.size(), QSize(221, 221));
    EXPECT_TRUE(isUniform(strip));

    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
}

// The preview shows the whole picture stretched to its inner size (217 × 217), each
// preview pixel taking the source pixel under its centre, and one progress line per
// row over it: row y of the picture at v = 217 · y / H, from x = 1 to 216. The blocks
// and lines below are worked out by hand: column i shows source column
// floor((2i + 1) · W / 434), so for W = 4 the block edges lie where 2i + 1 passes
// 108.5, 217 and 325.5.
TEST_F(WindowTest, PreviewShowsTheStretchedPictureAndOneLinePerRow) {
    struct Range {
        int first, last;  // preview pixels showing one source column (row)
    };
    struct Case {
        int w, h;
        std::vector<Range> columns, rows;
        std::vector<int> lineRows;  // bottom row's line first
    };
    const std::vector<Range> whole = {{0, 216}};
    const std::vector<Range> quarters = {{0, 53}, {54, 107}, {108, 162}, {163, 216}};
    const std::vector<Range> halves = {{0, 107}, {108, 216}};
    const Case cases[] = {
        {4, 4, quarters, quarters, {162, 108, 54, 0}},
        {6, 2, {{0, 35}, {36, 71}, {72, 107}, {108, 144}, {145, 180}, {181, 216}}, halves, {108, 0}},
        {1, 3, whole, {{0, 71}, {72, 144}, {145, 216}}, {144, 72, 0}},
        {2, 1, halves, whole, {0}},
    };
    constexpr QRgb kLine = qRgb(0, 0, 1);  // 0x10000
    // Every pixel its own light colour, so a wrong block or a missing line shows.
    const auto colourAt = [](int x, int y) { return rgb(128 + 20 * x, 100 + y % 100, 200); };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        convert(save(c.w, c.h, colourAt));
        ASSERT_EQ(form.Picture1->innerWidth(), 217);
        ASSERT_EQ(form.Picture1->innerHeight(), 217);

        QImage expected(217, 217, QImage::Format_RGB32);
        for (std::size_t sy = 0; sy < c.rows.size(); ++sy)
            for (int py = c.rows[sy].first; py <= c.rows[sy].last; ++py)
                for (std::size_t sx = 0; sx < c.columns.size(); ++sx)
                    for (int px = c.columns[sx].first; px <= c.columns[sx].last; ++px)
                        expected.setPixel(px, py, toQRgb(colourAt(static_cast<int>(sx), static_cast<int>(sy))));
        for (const int row : c.lineRows)
            for (int x = 1; x <= 216; ++x) expected.setPixel(x, row, kLine);
        EXPECT_EQ(previewInner(), expected);
        ASSERT_EQ(form.Picture1->lines().size(), c.lineRows.size());
        for (std::size_t i = 0; i < c.lineRows.size(); ++i) {
            EXPECT_EQ(form.Picture1->lines()[i].y1, c.lineRows[i]);
            EXPECT_EQ(form.Picture1->lines()[i].y2, c.lineRows[i]);
        }
        // The lines go over the preview, not into its picture.
        EXPECT_EQ(form.Picture1->Point(5, 0), static_cast<Colour>(colourAt(0, 0)));
    }
}

// Pictures taller than the preview: a line for every row, the rows' lines close
// enough (217 / H < 1 apart) to cover every row of the preview but its left column,
// which still shows the picture's left column: at the top the source row under the
// centre of preview row 0, floor(H / 434), at the bottom floor(433 · H / 434).
TEST_F(WindowTest, PreviewOfATallPictureIsCoveredByItsLines) {
    const auto colourAt = [](int x, int y) { return rgb(128 + 20 * x, 100 + y % 100, 200); };
    constexpr QRgb kLine = qRgb(0, 0, 1);
    const struct { int w, h, top, bottom; } cases[] = {{3, 221, 0, 220}, {2, 500, 1, 498}};
    for (const auto& [w, h, top, bottom] : cases) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        convert(save(w, h, colourAt));
        const QImage shown = previewInner();
        EXPECT_EQ(form.Picture1->lines().size(), static_cast<std::size_t>(h));
        EXPECT_EQ(form.Picture1->lines().front().y1, 216);  // floor(217 · (H - 1) / H)
        EXPECT_EQ(form.Picture1->lines().back().y1, 0);
        int uncovered = 0;
        for (int y = 0; y < 217; ++y)
            for (int x = 1; x <= 216; ++x) uncovered += shown.pixel(x, y) != kLine;
        EXPECT_EQ(uncovered, 0);
        EXPECT_EQ(shown.pixel(0, 0), toQRgb(colourAt(0, top)));
        EXPECT_EQ(shown.pixel(0, 216), toQRgb(colourAt(0, bottom)));
    }
}

TEST_F(WindowTest, StripShrinksToTheSegmentAtItsCorner) {
    struct Event {
        QEvent::Type type;
        QSize size;
        bool operator==(const Event&) const = default;
    };
    struct Recorder : QObject {
        std::vector<Event> events;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Resize) events.push_back({e->type(), static_cast<QResizeEvent*>(e)->size()});
            if (e->type() == QEvent::Move) events.push_back({e->type(), {}});
            return false;
        }
    } recorder;
    form.Picture2->installEventFilter(&recorder);

    const auto source = [](int x, int y) { return rgb(x, 255 - x, (x * 7 + y) % 256); };
    convert(save(250, 3, source));

    // Once it is a bar, it stays one: no move, and only the segment widths after it.
    // (The widget follows at the screen's pace, so sizes between may be skipped.)
    EXPECT_TRUE(processEventsUntil([&] { return form.Picture2->geometry() == QRect(240, 24, 50, 1); }));
    ASSERT_FALSE(recorder.events.empty());
    bool bar = false;
    for (const Event& e : recorder.events) {
        ASSERT_EQ(e.type, QEvent::Resize) << "the strip moved";
        bar = bar || e.size.height() == 1;
        if (bar)
            EXPECT_TRUE(e.size == QSize(100, 1) || e.size == QSize(50, 1)) << e.size.width() << "x" << e.size.height();
        else
            EXPECT_EQ(e.size, QSize(100, 221));
    }
    EXPECT_EQ(form.Picture2->geometry(), QRect(240, 24, 50, 1));

    // Point and the screen both hold exactly the last segment: columns 200 to 249 of row 0.
    const QImage shown = form.Picture2->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(50, 1));
    for (int k = 0; k < 50; ++k) {
        EXPECT_EQ(form.Picture2->Point(static_cast<float>(k), 0), static_cast<Colour>(source(200 + k, 0))) << k;
        EXPECT_EQ(shown.pixel(k, 0), toQRgb(source(200 + k, 0))) << k;
    }
    EXPECT_EQ(form.Picture2->Point(50, 0), -1);
    EXPECT_EQ(form.Picture2->Point(0, 1), -1);
}

TEST_F(WindowTest, ClosingDuringARunStopsItAtTheNextEventPump) {
    const std::string image = save(3, 5, [](int x, int y) { return rgb(10 * y + x, 0, 0); });

    bool closed = true;
    form.setRunning(true);
    QTimer::singleShot(0, &form, [&] { closed = form.close(); });  // fires in the first row's pump
    EXPECT_THROW(convert(image), morvane::Cancelled);
    form.setRunning(false);

    EXPECT_FALSE(closed);
    EXPECT_TRUE(form.isVisible());
    // Both files end after the bottom row, flushed and closed.
    EXPECT_EQ(readFile(path("out.inc")),
              "#declare dimx=3;\r\n#declare dimy=5;\r\n#declare hf_arr =\r\n array[dimy][dimx]\r\n {\r\n"
              "  {40,41,42},\r\n");
    EXPECT_EQ(readFile(path("out.csv")), "3,5\r\n 40 \r\n 41 \r\n 42 \r\n");
    EXPECT_FALSE(fileIsOpen(path("out.inc")));
    EXPECT_FALSE(fileIsOpen(path("out.csv")));
    EXPECT_FALSE(morvane::cancelRequested());

    // Once the run is over, closing closes.
    EXPECT_TRUE(form.close());
}

TEST_F(WindowTest, ErrorIsReportedInABoxAndOnStandardError) {
    const MessageBoxPolicyGuard policy(morvane::MessageBoxPolicy::Always);
    const std::string bad = path("bad.bmp");
    std::ofstream(bad) << "not a picture";

    QString title, text;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                title = box->windowTitle();
                text = box->text();
                box->accept();
            }
    });
    poll.start(10);

    // Standard error (descriptor 2, where the report writes) is captured for the length
    // of the run.
    testing::internal::CaptureStderr();
    const auto status = startUp({bad, path("out.csv"), path("out.inc")});
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, morvane::ExitFailed);
    EXPECT_EQ(title, QStringLiteral("MORVANE"));
    EXPECT_TRUE(text.contains(morvane::nameFromBytes(bad))) << text.toStdString();
    // The report's line comes first (the toolkit may add lines of its own in a test).
    EXPECT_EQ(err.substr(0, err.find('\n') + 1), "morvane: " + morvane::nameToBytes(text) + "\n");
    EXPECT_FALSE(fileExists(path("out.inc")));
}

// Names cut before the cut that fails stay in their fields; the others keep theirs.
TEST_F(WindowTest, NamesCutBeforeAnInvalidArgumentStayInTheirFields) {
    const MessageBoxPolicyGuard policy(morvane::MessageBoxPolicy::Never);
    const auto status = startUp({"  a.bmp b.csv "});
    EXPECT_EQ(status, morvane::ExitFailed);
    EXPECT_EQ(form.BmpName->text(), QStringLiteral("a.bmp"));
    EXPECT_EQ(form.CsvName->text(), QStringLiteral("b.csv"));
    EXPECT_EQ(form.IncName->text(), QStringLiteral(".inc"));
}

// The fields show names as text and give back the bytes they were set to, also
// bytes that are not UTF-8.
TEST_F(WindowTest, NameFieldsGiveBackTheBytesOfTheirNames) {
    const std::string name = "p\xff\xc3\xbc.bmp";
    windowForm.BmpName().setText(name);
    EXPECT_EQ(form.BmpName->text(), QStringLiteral("p") + QChar(char16_t{0xdcff}) + QStringLiteral(u"ü.bmp"));
    EXPECT_EQ(windowForm.BmpName().text(), name);
}

// The start-up sequence runs once, once the window is on the screen.
TEST(WindowStart, FirstActivationComesOnceAfterTheWindowIsShown) {
    morvane_frm form;
    int count = 0;
    bool shownThen = false;
    QObject::connect(&form, &morvane_frm::firstActivated, [&] {
        ++count;
        shownThen = form.isVisible();
    });
    processEventsFor(50);
    EXPECT_EQ(count, 0);
    form.show();
    ASSERT_TRUE(processEventsUntil([&] { return count > 0; }));
    form.activateWindow();
    processEventsFor(50);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(shownThen);
}

}  // namespace
