// The main window as the user sees it: its controls, what a conversion run shows in
// the preview and the strip, the idle window, closing it during a run and the error
// report. Pixels are read back with grab().

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include "conversion/convert_bitmap.h"
#include "platform/error.h"
#include "platform/error_report.h"
#include "platform/events.h"
#include "startup/startup_sequence.h"
#include "window/morvane_frm.h"
#include "tests/support/qt_environment.h"
#include "tests/support/test_support.h"

namespace {

using morvane::Colour;
using morvane::morvane_frm;
using morvane::PictureAreaWidget;

using morvane::test::processEventsFor;
using morvane::test::readFile;

// True when this process holds a descriptor open on `path`.
bool fileIsOpen(const QString& path) {
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo& fd :
         QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
        if (fd.symLinkTarget() == target) return true;
    return false;
}

bool isUniform(const QImage& image) {
    QImage uniform(image.size(), QImage::Format_RGB32);
    uniform.fill(image.pixel(0, 0));
    return image.convertToFormat(QImage::Format_RGB32) == uniform;
}

Colour toColour(QRgb rgb) { return morvane::makeColour(qRed(rgb), qGreen(rgb), qBlue(rgb)); }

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
    void SetUp() override {
        form.show();
        processEventsFor(20);
    }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QString save(const QImage& image) const {
        const QString name = path("in.png");
        EXPECT_TRUE(image.save(name));
        return name;
    }

    void convert(const QString& image) {
        morvane::ConvertBitmap(image, path("out.csv"), path("out.inc"), *form.Picture1,
                               form.PictureClip1, *form.Picture2);
    }

    // The preview's inner area as it is on the screen.
    QImage previewInner() const {
        const int b = form.Picture1->border();
        return form.Picture1->grab()
            .toImage()
            .convertToFormat(QImage::Format_RGB32)
            .copy(b, b, form.Picture1->innerWidth(), form.Picture1->innerHeight());
    }

    QTemporaryDir dir;
    morvane_frm form;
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
        {"BmpName", Field, {4, 4, 77, 17}, ".bmp"},
        {"CsvName", Field, {88, 4, 77, 17}, ".csv"},
        {"IncName", Field, {172, 4, 77, 17}, ".inc"},
        {"Picture1", Area, {4, 24, 221, 221}, nullptr},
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
    for (const AreaCase& a : {AreaCase{"Picture1", form.Picture1, 2, false},
                              AreaCase{"Picture2", form.Picture2, 0, true}}) {
        SCOPED_TRACE(a.name);
        EXPECT_EQ(a.area->frameWidth(), a.border);
        EXPECT_EQ(a.area->border(), a.border);
        EXPECT_EQ(a.area->contentsRect(),
                  QRect(a.border, a.border, 221 - 2 * a.border, 221 - 2 * a.border));
        EXPECT_EQ(a.area->ScaleWidth(), static_cast<float>(221 - 2 * a.border));
        EXPECT_EQ(a.area->ScaleHeight(), static_cast<float>(221 - 2 * a.border));
        EXPECT_EQ(a.area->persistent(), a.persistent);
    }
    EXPECT_EQ(form.Picture1->frameShadow(), QFrame::Sunken);
}

TEST_F(WindowTest, TabVisitsTheControlsInTabIndexOrder) {
    form.activateWindow();
    form.BmpName->setFocus();
    processEventsFor(20);
    std::vector<QString> visited;
    for (int i = 0; i < 6; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        visited.push_back(focus->objectName());
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::sendEvent(focus, &tab);
    }
    const std::vector<QString> expected = {"BmpName",  "CsvName", "Picture1",
                                           "Picture2", "IncName", "BmpName"};
    EXPECT_EQ(visited, expected);
}

TEST_F(WindowTest, IdleWindowShowsItsInitialStateUntilClosed) {
    EXPECT_EQ(morvane::runStartupSequence(form, QString()), std::nullopt);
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

// The preview shows the whole picture stretched to its inner size, as the picture
// clip scales it, and one progress line per row over it: row r of the picture lies at
// v = SH * r / H, drawn from x = 1 to SW - 1.
TEST_F(WindowTest, PreviewShowsTheStretchedPictureAndOneLinePerRow) {
    struct Case {
        int w, h;
    };
    const Case cases[] = {{4, 4}, {6, 2}, {1, 3}, {2, 1}, {3, 221}, {2, 500}};
    constexpr QRgb kLine = qRgb(0, 0, 1);  // 0x10000
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        // Every pixel its own light colour, so a wrong block or a missing line shows.
        QImage source(c.w, c.h, QImage::Format_RGB32);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                source.setPixel(x, y, qRgb(128 + 40 * x, 100 + (y % 100), 200));
        convert(save(source));

        const int sw = form.Picture1->innerWidth(), sh = form.Picture1->innerHeight();
        morvane::PictureClip clip;
        clip.setPicture(morvane::Picture::fromImage(source));
        clip.setClipWidth(static_cast<short>(c.w));
        clip.setClipHeight(static_cast<short>(c.h));
        clip.setStretchX(static_cast<short>(sw));
        clip.setStretchY(static_cast<short>(sh));
        const QImage picture = clip.Clip().toImage();
        QImage expected = picture;
        std::vector<int> lineRows;
        for (int y = c.h - 1; y >= 0; --y) {
            const auto v = static_cast<float>(static_cast<double>(sh) * y / c.h);
            lineRows.push_back(static_cast<int>(std::floor(v)));
            for (int x = 1; x <= sw - 1; ++x) expected.setPixel(x, lineRows.back(), kLine);
        }
        EXPECT_EQ(previewInner(), expected);
        EXPECT_EQ(form.Picture1->lines().size(), static_cast<std::size_t>(c.h));
        // The first line one row's height above the bottom edge, the last on the top edge.
        EXPECT_EQ(lineRows.front(),
                  static_cast<int>(std::floor(static_cast<float>(double(sh) * (c.h - 1) / c.h))));
        EXPECT_EQ(lineRows.back(), 0);

        // Each source pixel fills its block (checked at the block's centre), and the
        // lines go over the preview, not into its picture.
        for (int y = 0; y < c.h && c.h <= 4; ++y)
            for (int x = 0; x < c.w; ++x) {
                const QPoint centre((2 * x + 1) * sw / (2 * c.w), (2 * y + 1) * sh / (2 * c.h));
                EXPECT_EQ(expected.pixel(centre), source.pixel(x, y));
            }
        EXPECT_EQ(form.Picture1->Point(5, 0), toColour(picture.pixel(5, 0)));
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
            if (e->type() == QEvent::Resize)
                events.push_back({e->type(), static_cast<QResizeEvent*>(e)->size()});
            if (e->type() == QEvent::Move) events.push_back({e->type(), {}});
            return false;
        }
    } recorder;
    form.Picture2->installEventFilter(&recorder);

    QImage source(250, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 250; ++x) source.setPixel(x, y, qRgb(x, 255 - x, (x * 7 + y) % 256));
    convert(save(source));

    // Once it is a bar, it stays one: no move, and only the segment widths after it.
    // (The widget follows at the screen's pace, so sizes between may be skipped.)
    processEventsFor(3 * PictureAreaWidget::FrameIntervalMs);
    ASSERT_FALSE(recorder.events.empty());
    bool bar = false;
    for (const Event& e : recorder.events) {
        ASSERT_EQ(e.type, QEvent::Resize) << "the strip moved";
        bar = bar || e.size.height() == 1;
        if (bar)
            EXPECT_TRUE(e.size == QSize(100, 1) || e.size == QSize(50, 1))
                << e.size.width() << "x" << e.size.height();
        else
            EXPECT_EQ(e.size, QSize(100, 221));
    }
    EXPECT_EQ(form.Picture2->geometry(), QRect(240, 24, 50, 1));

    // Point and the screen both hold exactly the last segment: columns 200 to 249 of row 0.
    const QImage shown = form.Picture2->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(50, 1));
    for (int k = 0; k < 50; ++k) {
        EXPECT_EQ(form.Picture2->Point(static_cast<float>(k), 0),
                  toColour(source.pixel(200 + k, 0)))
            << k;
        EXPECT_EQ(shown.pixel(k, 0), source.pixel(200 + k, 0)) << k;
    }
    EXPECT_EQ(form.Picture2->Point(50, 0), -1);
    EXPECT_EQ(form.Picture2->Point(0, 1), -1);
}

TEST_F(WindowTest, ClosingDuringARunStopsItAtTheNextEventPump) {
    QImage source(3, 5, QImage::Format_RGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x) source.setPixel(x, y, qRgb(10 * y + x, 0, 0));
    const QString image = save(source);

    bool closed = true;
    form.setRunning(true);
    QTimer::singleShot(0, &form, [&] { closed = form.close(); });  // fires in the first row's pump
    EXPECT_THROW(convert(image), morvane::Cancelled);
    form.setRunning(false);

    EXPECT_FALSE(closed);
    EXPECT_TRUE(form.isVisible());
    // Both files end after the bottom row, flushed and closed.
    EXPECT_EQ(
        readFile(path("out.inc")),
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
    const QString bad = path("bad.bmp");
    std::ofstream(bad.toStdString()) << "not a picture";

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

    // Standard error is captured for the length of the run. (The report is written to
    // descriptor 2: only the program's main() moves it to a descriptor of its own.)
    testing::internal::CaptureStderr();
    const auto status = morvane::runStartupSequence(
        form, bad + QLatin1Char(' ') + path("out.csv") + QLatin1Char(' ') + path("out.inc"));
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, morvane::ExitFailed);
    EXPECT_EQ(title, QStringLiteral("MORVANE"));
    EXPECT_TRUE(text.contains(bad)) << text.toStdString();
    // The report's line comes first (the toolkit may add lines of its own in a test).
    EXPECT_EQ(err.substr(0, err.find('\n') + 1), "morvane: " + text.toStdString() + "\n");
    EXPECT_FALSE(QFileInfo::exists(path("out.inc")));
}

// Names cut before the cut that fails stay in their fields; the others keep theirs.
TEST_F(WindowTest, NamesCutBeforeAnInvalidArgumentStayInTheirFields) {
    const MessageBoxPolicyGuard policy(morvane::MessageBoxPolicy::Never);
    const auto status = morvane::runStartupSequence(form, QStringLiteral("  a.bmp b.csv "));
    EXPECT_EQ(status, morvane::ExitFailed);
    EXPECT_EQ(form.BmpName->text(), QStringLiteral("a.bmp"));
    EXPECT_EQ(form.CsvName->text(), QStringLiteral("b.csv"));
    EXPECT_EQ(form.IncName->text(), QStringLiteral(".inc"));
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
    processEventsFor(800);
    form.activateWindow();
    processEventsFor(50);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(shownThen);
}

}  // namespace
