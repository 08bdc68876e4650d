// The program in a real X server (run under xvfb-run, with no window manager): the
// window's size, position and caption as the server sees them, closing it as a
// window manager does, a conversion in a window, the error box, and closing the
// window during a run. The test finds the program's windows and sends them
// WM_DELETE_WINDOW through Xlib.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/types.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QThread>

#include "tests/support/test_support.h"

// Last: Xlib defines macros (None, Bool, Always, KeyPress ...) that clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

int red(int x, int y) { return (x * 3 + y * 5) % 256; }

using morvane::test::readFile;

void writeBmp(const QString& path, int w, int h) { morvane::test::writeBmp24(path, w, h, red); }

std::pair<std::string, std::string> expectedFiles(int w, int h) {
    return morvane::test::expectedFiles(morvane::test::samplesOf(w, h, red));
}

// The top-level windows of one client process, as the X server sees them.
class XServer {
public:
    // A server that lost its last client resets and refuses connections for a moment.
    XServer() {
        for (int attempt = 0; attempt < 50 && !m_display; ++attempt) {
            m_display = XOpenDisplay(nullptr);
            if (!m_display) QThread::msleep(20);
        }
    }
    ~XServer() {
        if (m_display) XCloseDisplay(m_display);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool connected() const { return m_display != nullptr; }

    struct TopLevel {
        Window id = 0;
        std::string caption;
        QRect geometry;  // in device pixels, relative to the root window
        bool transient = false;
    };

    // The viewable top-level windows of process `pid`.
    std::vector<TopLevel> windowsOf(qint64 pid) {
        std::vector<TopLevel> found;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return found;
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(m_display, children[i], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            if (pidOf(children[i]) != pid) continue;
            TopLevel t;
            t.id = children[i];
            t.caption = captionOf(children[i]);
            t.geometry = QRect(attributes.x, attributes.y, attributes.width, attributes.height);
            Window owner = 0;
            t.transient = XGetTransientForHint(m_display, children[i], &owner) && owner != 0;
            found.push_back(t);
        }
        if (children) XFree(children);
        return found;
    }

    // Waits until process `pid` shows `count` top-level windows; empty on timeout.
    std::vector<TopLevel> waitForWindows(qint64 pid, std::size_t count, int timeoutMs = 20000) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            auto windows = windowsOf(pid);
            if (windows.size() >= count) return windows;
            QThread::msleep(2);
        }
        return {};
    }

    // Asks the window to close, as a window manager's close button does.
    void close(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, window, False, NoEventMask, &event);
        XSync(m_display, False);
    }

private:
    long pidOf(Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(m_display, window, XInternAtom(m_display, "_NET_WM_PID", False), 0,
                               1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data && items == 1 && format == 32)
            pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return pid;
    }

    std::string captionOf(Window window) {
        XTextProperty text{};
        std::string caption;
        if (XGetWMName(m_display, window, &text) && text.value) {
            caption.assign(reinterpret_cast<const char*>(text.value), text.nitems);
            XFree(text.value);
        }
        return caption;
    }

    Display* m_display = nullptr;
};

class RealXTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display (run under xvfb-run)";
        ASSERT_TRUE(x.connected()) << "cannot open the X display";
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override {
        if (process.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process.processId()), SIGCONT);
            process.kill();
            process.waitForFinished();
        }
    }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Starts the program in a window on the test's display.
    void start(const QStringList& arguments, const QStringList& extraEnv = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        for (const QString& entry : extraEnv) {
            const auto eq = entry.indexOf(QLatin1Char('='));
            env.insert(entry.left(eq), entry.mid(eq + 1));
        }
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(MORVANE_EXECUTABLE), arguments);
        ASSERT_TRUE(process.waitForStarted());
    }

    // The exit status once the program ends (-1 if it does not end in time or crashes).
    int finish(int timeoutMs = 60000) {
        if (!process.waitForFinished(timeoutMs)) return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    XServer x;
    QTemporaryDir dir;
    QProcess process;
};

TEST_F(RealXTest, IdleWindowHasItsSizeAndPositionAndClosesCleanly) {
    struct Case {
        const char* scale;
        QRect geometry;  // device pixels
    };
    // On a screen of twice the density the window keeps its shape: every length doubles.
    const Case cases[] = {{"1", {170, 364, 465, 249}}, {"2", {340, 728, 930, 498}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale);
        start({}, {QStringLiteral("QT_SCALE_FACTOR=") + QLatin1String(c.scale)});
        const auto windows = x.waitForWindows(process.processId(), 1);
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0].caption, "MORVANE");
        EXPECT_EQ(windows[0].geometry, c.geometry);

        QThread::msleep(300);  // idle: it stays
        EXPECT_EQ(process.state(), QProcess::Running);
        x.close(windows[0].id);
        EXPECT_EQ(finish(), 0);
        EXPECT_EQ(process.readAllStandardError().toStdString(), "");
    }
}

TEST_F(RealXTest, ConversionInAWindowWritesExactFiles) {
    // 250 columns: segments of 100, 100 and 50, so the strip shrinks and grows in every row.
    writeBmp(path("a.bmp"), 250, 120);
    start({QStringLiteral("a.bmp a.csv a.inc")});
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(process.readAllStandardError().toStdString(), "");
    const auto [inc, csv] = expectedFiles(250, 120);
    EXPECT_EQ(readFile(path("a.inc")), inc);
    EXPECT_EQ(readFile(path("a.csv")), csv);
}

TEST_F(RealXTest, ErrorShowsABoxAndTheProgramEndsWhenItIsDismissed) {
    std::ofstream(path("text.png").toStdString()) << "hello";
    start({QStringLiteral("text.png o.csv o.inc")});
    const auto windows = x.waitForWindows(process.processId(), 2);
    ASSERT_EQ(windows.size(), 2u);
    const auto& box = windows[0].transient ? windows[0] : windows[1];
    ASSERT_TRUE(box.transient) << "no message box";
    EXPECT_EQ(box.caption, "MORVANE");
    process.setReadChannel(QProcess::StandardError);
    EXPECT_TRUE(process.bytesAvailable() > 0 || process.waitForReadyRead(5000));
    EXPECT_EQ(process.readAllStandardError().toStdString(), "morvane: text.png: not a picture\n");
    EXPECT_EQ(process.state(), QProcess::Running);  // until the box is dismissed

    x.close(box.id);
    EXPECT_EQ(finish(), 1);
}

TEST_F(RealXTest, ClosingTheWindowDuringARunCancelsIt) {
    constexpr int kWidth = 1000, kHeight = 10000;
    writeBmp(path("tall.bmp"), kWidth, kHeight);
    start({QStringLiteral("tall.bmp t.csv t.inc")});
    const auto windows = x.waitForWindows(process.processId(), 1);
    ASSERT_EQ(windows.size(), 1u);
    // Once the run has opened its files, the program is held still while the close
    // request arrives, so the run cannot end first; it sees the request at its next
    // event pump.
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(path("t.csv")) && waited.elapsed() < 20000) QThread::usleep(200);
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGSTOP), 0);
    x.close(windows[0].id);
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGCONT), 0);

    EXPECT_EQ(finish(), 3);
    EXPECT_EQ(process.readAllStandardError().toStdString(),
              "morvane: conversion cancelled: t.inc and t.csv are incomplete\n");
    // Both files hold whole rows, the same rows, and no closing line.
    const std::string inc = readFile(path("t.inc")), csv = readFile(path("t.csv"));
    const auto rows = std::count(inc.begin(), inc.end(), '\n') - 5;
    const auto samples = std::count(csv.begin(), csv.end(), '\n') - 1;
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, kHeight);
    EXPECT_EQ(samples, rows * kWidth);
    EXPECT_EQ(inc.substr(inc.size() - 4), "},\r\n");
    EXPECT_EQ(csv.substr(csv.size() - 3), " \r\n");
}

}  // namespace
