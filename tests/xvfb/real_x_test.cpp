// The program in a real X server (run under xvfb-run, with no window manager): the
// window's size, position and caption as the server sees them, closing it as a window
// manager does, a conversion in a window (with nothing for the toolkit to warn about),
// the error box, closing the window during a run, and the display going away during a
// run and before the run opens its files. The test finds the program's windows and
// sends them WM_DELETE_WINDOW through Xlib.

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include "tests/support/process.h"
#include "tests/support/process_state.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

// Last: Xlib defines macros (None, Bool, Always, KeyPress ...).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

int red(int x, int y) { return (x * 3 + y * 5) % 256; }

using morvane::test::blockedInSystemCall;
using morvane::test::ChildProcess;
using morvane::test::FifoReader;
using morvane::test::countOf;
using morvane::test::fileExists;
using morvane::test::fileSize;
using morvane::test::readFile;
using morvane::test::RunResult;
using morvane::test::sleepsOf;
using morvane::test::threadNamed;
using morvane::test::waitUntil;

void writeBmp(const std::string& path, int w, int h) { morvane::test::writeBmp24(path, w, h, red); }

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Rect& r) {
        return out << r.x << "," << r.y << " " << r.width << "x" << r.height;
    }
};

std::pair<std::string, std::string> expectedFiles(int w, int h) {
    return morvane::test::expectedFiles(morvane::test::samplesOf(w, h, red));
}

// The toolkit's thread that reads what the X server sends, queueing it for the main
// thread; it ends when the connection breaks.
constexpr const char* kXReaderThread = "QXcbEventQueue";

// The top-level windows of one client process, as the X server sees them.
class XServer {
public:
    // A server that lost its last client resets and refuses connections for a moment
    // (a long one on a busy machine).
    XServer() {
        waitUntil([this] { return (m_display = XOpenDisplay(nullptr)) != nullptr; }, 60000);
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
        Rect geometry;  // in device pixels, relative to the root window
        bool transient = false;
    };

    // The viewable top-level windows of process `pid`.
    std::vector<TopLevel> windowsOf(pid_t pid) {
        std::vector<TopLevel> found;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count)) return found;
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            if (pidOf(children[i]) != pid) continue;
            TopLevel t;
            t.id = children[i];
            t.caption = captionOf(children[i]);
            t.geometry = {attributes.x, attributes.y, attributes.width, attributes.height};
            Window owner = 0;
            t.transient = XGetTransientForHint(m_display, children[i], &owner) && owner != 0;
            found.push_back(t);
        }
        if (children) XFree(children);
        return found;
    }

    // Waits until process `pid` shows `count` top-level windows; empty on timeout.
    std::vector<TopLevel> waitForWindows(pid_t pid, std::size_t count, int timeoutMs = 60000) {
        std::vector<TopLevel> windows;
        if (waitUntil([&] { return (windows = windowsOf(pid)).size() >= count; }, timeoutMs)) return windows;
        return {};
    }

    // Asks the window to close, as a window manager's close button does.
    void close(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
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
        if (XGetWindowProperty(m_display, window, XInternAtom(m_display, "_NET_WM_PID", False), 0, 1, False,
                               XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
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
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no X display (run under xvfb-run)";
        ASSERT_TRUE(x.connected()) << "cannot open the X display";
    }

    std::string path(const char* name) const { return dir.file(name); }

    // Starts the program in a window on the test's display; `env` is added to the
    // test's environment (less QT_QPA_PLATFORM).
    void start(const std::vector<std::string>& arguments, const morvane::test::Environment& env = {}) {
        morvane::test::RunOptions options = morvane::test::optionsIn(dir.path(), env, 60000);
        options.unset = {"QT_QPA_PLATFORM"};
        process = std::make_unique<ChildProcess>(morvane::test::programWith(arguments), options);
    }

    // The exit status once the program ends (-1 if it does not end in time or crashes).
    int finish() {
        result = process->wait();
        return result.finished ? result.status : -1;
    }

    XServer x;
    morvane::test::TempDir dir;
    std::unique_ptr<ChildProcess> process;  // killed, if still running, when the test ends
    RunResult result;                       // of the last finish()
};

TEST_F(RealXTest, IdleWindowHasItsSizeAndPositionAndClosesCleanly) {
    struct Case {
        const char* scale;
        Rect geometry;  // device pixels
    };
    // On a screen of twice the density the window keeps its shape: every length doubles.
    const Case cases[] = {{"1", {170, 364, 465, 249}}, {"2", {340, 728, 930, 498}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale);
        start({}, {{"QT_SCALE_FACTOR", c.scale}});
        const auto windows = x.waitForWindows(process->pid(), 1);
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0].caption, "MORVANE");
        EXPECT_EQ(windows[0].geometry, c.geometry);

        ::usleep(300000);  // idle: it stays
        EXPECT_TRUE(process->running());
        x.close(windows[0].id);
        EXPECT_EQ(finish(), 0);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(RealXTest, ConversionInAWindowWritesExactFiles) {
    // 250 columns: segments of 100, 100 and 50, so the strip shrinks and grows in every row.
    writeBmp(path("a.bmp"), 250, 120);
    start({"a.bmp a.csv a.inc"});
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(result.err, "");
    const auto [inc, csv] = expectedFiles(250, 120);
    EXPECT_EQ(readFile(path("a.inc")), inc);
    EXPECT_EQ(readFile(path("a.csv")), csv);
}

// The toolkit has nothing to warn about in a window run (its warnings made fatal): not
// even in a session without a runtime folder. A broken font configuration, which
// fontconfig reports on its own, is one line of the program's; the run still converts.
TEST_F(RealXTest, AWindowRunGivesTheToolkitNothingToWarnAbout) {
    struct Case {
        const char* what;
        morvane::test::Environment env;
        const char* errStart;  // "": nothing on standard error
    };
    const Case cases[] = {
        {"no runtime folder", {}, ""},
        {"no font configuration", {{"FONTCONFIG_FILE", "/nonexistent/fonts.conf"}}, "morvane: font configuration: "},
    };
    writeBmp(path("a.bmp"), 6, 4);
    const auto [inc, csv] = expectedFiles(6, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        morvane::test::Environment env = c.env;
        env.insert(env.end(), {{"QT_FATAL_WARNINGS", "1"}, {"TMPDIR", dir.path()}});
        morvane::test::RunOptions options = morvane::test::optionsIn(dir.path(), env, 60000);
        options.unset = {"QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"};
        const RunResult r = ChildProcess(morvane::test::programWith({"a.bmp", "a.csv", "a.inc"}), options).wait();
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.signal, 0) << r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        if (*c.errStart) {
            EXPECT_EQ(countOf(r.err, '\n'), 1u) << r.err;
            EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        EXPECT_EQ(readFile(path("a.inc")), inc);
        EXPECT_EQ(readFile(path("a.csv")), csv);
    }
}

TEST_F(RealXTest, ErrorShowsABoxAndTheProgramEndsWhenItIsDismissed) {
    std::ofstream(path("text.png")) << "hello";
    start({"text.png o.csv o.inc"});
    const auto windows = x.waitForWindows(process->pid(), 2);
    ASSERT_EQ(windows.size(), 2u);
    const auto& box = windows[0].transient ? windows[0] : windows[1];
    ASSERT_TRUE(box.transient) << "no message box";
    EXPECT_EQ(box.caption, "MORVANE");
    EXPECT_TRUE(waitUntil([&] { return !process->errorSoFar().empty(); }, 60000));
    EXPECT_EQ(process->errorSoFar(), "morvane: text.png: not a picture\n");
    EXPECT_TRUE(process->running());  // until the box is dismissed

    x.close(box.id);
    EXPECT_EQ(finish(), 1);
}

TEST_F(RealXTest, ClosingTheWindowDuringARunCancelsIt) {
    constexpr int kWidth = 1000, kHeight = 10000;
    writeBmp(path("tall.bmp"), kWidth, kHeight);
    // The value list is a FIFO the test reads only its first bytes of: the close request
    // arrives while the run waits in a write of it, so the run cannot end first. The
    // toolkit's reader thread takes the request (it wakes, and waits for the server
    // again); once the FIFO is drained the run goes on to its next event pump, where it
    // sees the request, and flushes both files to the end of that row.
    FifoReader values(path("t.csv"));
    start({"tall.bmp t.csv t.inc"});
    const auto windows = x.waitForWindows(process->pid(), 1);
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return values.readSome(16) > 0 || !process->running(); }, 60000));
    ASSERT_TRUE(waitUntil([&] { return blockedInSystemCall(process->pid(), SYS_write) || !process->running(); },
                          60000))
        << process->errorSoFar();
    const pid_t reader = threadNamed(process->pid(), kXReaderThread);
    ASSERT_NE(reader, 0) << "no thread named " << kXReaderThread;
    const auto waitsForTheServer = [&] {
        return blockedInSystemCall(reader, SYS_poll) || blockedInSystemCall(reader, SYS_ppoll);
    };
    ASSERT_TRUE(waitUntil(waitsForTheServer, 60000));
    const long sleeps = sleepsOf(reader);
    x.close(windows[0].id);
    ASSERT_TRUE(waitUntil([&] { return sleepsOf(reader) > sleeps && waitsForTheServer(); }, 60000));
    ASSERT_TRUE(values.readToEnd(60000));

    EXPECT_EQ(finish(), 3);
    EXPECT_EQ(result.err, "morvane: conversion cancelled: t.inc and t.csv are incomplete\n");
    // Both files hold whole rows, the same rows, and no closing line.
    const std::string inc = readFile(path("t.inc"));
    const std::string& csv = values.text();
    const auto rows = static_cast<long>(countOf(inc, '\n')) - 5;
    const auto samples = static_cast<long>(countOf(csv, '\n')) - 1;
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, kHeight);
    EXPECT_EQ(samples, rows * kWidth);
    ASSERT_GT(inc.size(), 4u);
    EXPECT_EQ(inc.substr(inc.size() - 4), "},\r\n");
    ASSERT_GT(csv.size(), 3u);
    EXPECT_EQ(csv.substr(csv.size() - 3), " \r\n");
}

// An X server of the test's own, on a display number no other server holds. A server
// that is killed leaves its lock file and socket behind; the test removes those of its
// own servers, and those of servers long gone, so that numbers do not run out.
class OwnXServer {
public:
    OwnXServer() {
        const std::string xvfb = morvane::test::findOnPath("Xvfb");
        if (xvfb.empty()) return;
        for (int n = 140; n < 200 && !m_server; ++n) {
            const std::string number = std::to_string(n);
            m_lock = "/tmp/.X" + number + "-lock";
            m_socket = "/tmp/.X11-unix/X" + number;
            m_display = ":" + number;
            const pid_t holder = lockHolder();
            if (holder > 0 && (::kill(holder, 0) == 0 || errno != ESRCH)) continue;
            if (holder > 0) removeFiles();  // a server that is gone
            if (fileExists(m_lock) || fileExists(m_socket)) continue;
            morvane::test::RunOptions options;
            options.timeoutMs = 120000;
            m_server = std::make_unique<ChildProcess>(
                std::vector<std::string>{xvfb, m_display, "-nolisten", "tcp", "-screen", "0", "1024x768x24"}, options);
            if (!waitUntil([this] { return fileExists(m_socket) || !m_server->running(); }, 60000)) {
                m_stuck = true;  // running, yet not listening: a fault, not a missing tool
                end();
                return;
            }
            if (!m_server->running()) m_server.reset();  // taken meanwhile, or it could not start: the next number
        }
    }
    ~OwnXServer() { end(); }
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;

    bool started() const { return m_server != nullptr; }
    // True when a server started but did not listen within the wait.
    bool stuck() const { return m_stuck; }
    const std::string& display() const { return m_display; }
    // Ends the server at once, as a crash or a closed session does.
    void kill() {
        m_server->sendSignal(SIGKILL);
        m_server->wait();
    }

private:
    // The process named in the display's lock file, or 0.
    pid_t lockHolder() const {
        std::ifstream lock(m_lock);
        long pid = 0;
        return lock >> pid && pid > 0 ? static_cast<pid_t>(pid) : 0;
    }
    void removeFiles() const {
        ::unlink(m_lock.c_str());
        ::unlink(m_socket.c_str());
    }
    // Kills the server if it still runs, then removes its files, if they are still its.
    void end() {
        if (!m_server) return;
        const pid_t pid = m_server->pid();
        m_server.reset();
        if (lockHolder() == pid) removeFiles();
    }

    std::unique_ptr<ChildProcess> m_server;
    std::string m_lock, m_socket, m_display;
    bool m_stuck = false;
};

// The display goes away during a run: the program ends at once, with one line that
// says so and names the two files it leaves incomplete, each ending with a whole line.
TEST(RealXDisplay, TheDisplayGoingAwayEndsTheRunWithItsFilesClosed) {
    OwnXServer server;
    ASSERT_FALSE(server.stuck()) << "Xvfb started but did not listen within 60 s";
    if (!server.started()) GTEST_SKIP() << "cannot start an X server of the test's own (Xvfb)";
    morvane::test::TempDir dir;
    constexpr int kSide = 3000;
    writeBmp(dir.file("big.bmp"), kSide, kSide);
    // The value list is a FIFO the test reads only its first bytes of: the server goes
    // while the run waits in a write of it, so the run cannot end first. The toolkit's
    // reader thread finds the connection broken and ends; once the FIFO is drained the
    // run goes on to its next event pump, where it finds the same.
    FifoReader values(dir.file("s.csv"));
    morvane::test::RunOptions options =
        morvane::test::optionsIn(dir.path(), {{"DISPLAY", server.display()}}, 60000);
    options.unset = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"};
    ChildProcess program({MORVANE_EXECUTABLE, "big.bmp", "s.csv", "s.inc"}, options);
    ASSERT_TRUE(waitUntil([&] { return values.readSome(16) > 0 || !program.running(); }, 60000));
    ASSERT_TRUE(waitUntil([&] { return blockedInSystemCall(program.pid(), SYS_write) || !program.running(); }, 60000))
        << program.errorSoFar();
    ASSERT_NE(threadNamed(program.pid(), kXReaderThread), 0) << "no thread named " << kXReaderThread;
    server.kill();
    ASSERT_TRUE(waitUntil([&] { return threadNamed(program.pid(), kXReaderThread) == 0; }, 60000));
    ASSERT_TRUE(values.readToEnd(60000));
    const RunResult r = program.wait();
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    const std::string prefix = "morvane: lost the connection to the display " + server.display() + ": ";
    EXPECT_EQ(countOf(r.err, '\n'), 1u) << r.err;
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("are incomplete\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err, prefix + "s.inc and s.csv are incomplete\n");

    const std::string inc = readFile(dir.file("s.inc"));
    const std::string& csv = values.text();
    ASSERT_GT(inc.size(), 4u);
    EXPECT_EQ(inc.substr(inc.size() - 4), "},\r\n");
    const auto rows = static_cast<long>(countOf(inc, '\n')) - 5;
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, kSide);
    EXPECT_EQ(static_cast<long>(countOf(csv, '\n')) - 1, static_cast<long>(kSide) * rows);
    ASSERT_GT(csv.size(), 3u);
    EXPECT_EQ(csv.substr(csv.size() - 3), " \r\n");
}

// True when process `pid` holds a descriptor open on the file at `path`.
bool holdsOpen(pid_t pid, const std::string& path) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = ::opendir(folder.c_str());
    if (!fds) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(fds)) {
        char target[4096];
        const ssize_t n = ::readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) found = true;
    }
    ::closedir(fds);
    return found;
}

// The display goes away while the picture is still being read: the program ends with
// one line that says so, and outputs it had not opened yet keep every byte. The
// program is held still while it reads the picture (it holds the file open and has not
// touched its outputs); a run caught past that point is tried again.
TEST(RealXDisplay, TheDisplayGoingAwayBeforeTheOutputsAreOpenedLeavesThemAsTheyWere) {
    morvane::test::TempDir dir;
    // Many rows of fine detail: reading them takes long enough to be caught.
    ASSERT_TRUE(morvane::test::writeFile(dir.file("big.jpg"), morvane::test::jpegGrey(6000, 6000, red, 95)));
    char real[PATH_MAX];
    ASSERT_NE(::realpath(dir.file("big.jpg").c_str(), real), nullptr);
    const std::string image = real;  // as the program's descriptor names it
    const std::string oldInc = "old include file\n", oldCsv = "old value list\n";
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        SCOPED_TRACE(testing::Message() << "attempt " << attempt);
        OwnXServer server;
        ASSERT_FALSE(server.stuck()) << "Xvfb started but did not listen within 60 s";
    if (!server.started()) GTEST_SKIP() << "cannot start an X server of the test's own (Xvfb)";
        ASSERT_TRUE(morvane::test::writeFile(dir.file("s.inc"), oldInc));
        ASSERT_TRUE(morvane::test::writeFile(dir.file("s.csv"), oldCsv));
        morvane::test::RunOptions options =
            morvane::test::optionsIn(dir.path(), {{"DISPLAY", server.display()}}, 60000);
        options.unset = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"};
        ChildProcess program({MORVANE_EXECUTABLE, "big.jpg", "s.csv", "s.inc"}, options);
        ASSERT_TRUE(waitUntil([&] { return holdsOpen(program.pid(), image) || !program.running(); }, 60000));
        program.sendSignal(SIGSTOP);
        caught = holdsOpen(program.pid(), image) && readFile(dir.file("s.inc")) == oldInc &&
                 readFile(dir.file("s.csv")) == oldCsv;
        server.kill();
        program.sendSignal(SIGCONT);
        const RunResult r = program.wait();
        ASSERT_TRUE(r.finished);
        if (!caught) continue;
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "morvane: lost the connection to the display " + server.display() + "\n");
        for (const auto& [name, old] : {std::pair{"s.inc", oldInc}, std::pair{"s.csv", oldCsv}})
            EXPECT_TRUE(readFile(dir.file(name)) == old) << name << " now holds " << fileSize(dir.file(name)) << " bytes";
    }
    EXPECT_TRUE(caught) << "the program was never caught while it read the picture";
}

}  // namespace
