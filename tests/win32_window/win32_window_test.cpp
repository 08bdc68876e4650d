// The Windows window on a real desktop (Wine under Xvfb, or Windows): its layout at 96
// dots per inch, its fields, its picture areas on the screen, and whole runs through
// runWin32Window with the window shown. The WithoutDisplay tests run where no window can
// be made (Wine without a display).

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/error.h"
#include "core/base/events.h"
#include "core/conversion/convert_bitmap.h"
#include "core/startup/form.h"
#include "core/startup/headless_run.h"
#include "core/startup/startup_sequence.h"
#include "win32_window/dpi.h"
#include "win32_window/form_layout.h"
#include "win32_window/morvane_frm.h"
#include "win32_window/win32_window.h"

namespace morvane {
namespace {

std::wstring windowText(HWND window) {
    std::wstring text(512, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), 512)));
    return text;
}

// A control's place in its parent's client area, and its outer size.
RECT placeInParent(HWND control) {
    RECT rect{};
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Every message waiting, handled as the event pump would.
void pumpAll(morvane_frm& frm) {
    FormEventPump pump(frm);
    pump.pump();
}

class ShownWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(frm.create()) << "no window: this test needs a desktop (a display for Wine)";
        frm.show();
        pumpAll(frm);
        if (dpiOfWindow(frm.hwnd()) != layout::kDesignDpi)
            GTEST_SKIP() << "the screen is not at 96 dots per inch";
    }
    morvane_frm frm;
};

TEST_F(ShownWindow, HasItsCaptionClientAreaAndPlace) {
    EXPECT_EQ(windowText(frm.hwnd()), L"MORVANE");
    wchar_t className[64] = {};
    ::GetClassNameW(frm.hwnd(), className, 64);
    EXPECT_STREQ(className, L"morvane_frm");
    RECT client{};
    ::GetClientRect(frm.hwnd(), &client);
    EXPECT_EQ(client.right, 465);
    EXPECT_EQ(client.bottom, 249);
    POINT origin{0, 0};
    ::ClientToScreen(frm.hwnd(), &origin);
    EXPECT_EQ(origin.x, 170);
    EXPECT_EQ(origin.y, 364);
    EXPECT_TRUE(::IsWindowVisible(frm.hwnd()));
    // A fixed frame: nothing to resize or maximise.
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(frm.hwnd(), GWL_STYLE));
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
}

struct ControlCase {
    int id;
    const wchar_t* className;
    const wchar_t* text;  // null: no text to check
    RECT place;           // in the client area: left, top, right, bottom
    SIZE inner;           // the client area of the control
    bool sunken;          // the platform's default border
};

const ControlCase kControls[] = {
    {layout::kIdBmpName, L"Edit", L".bmp", {4, 4, 81, 21}, {73, 13}, true},
    {layout::kIdCsvName, L"Edit", L".csv", {88, 4, 165, 21}, {73, 13}, true},
    {layout::kIdIncName, L"Edit", L".inc", {172, 4, 249, 21}, {73, 13}, true},
    {layout::kIdPicture1, L"MorvanePictureArea", nullptr, {4, 24, 225, 245}, {217, 217}, true},
    {layout::kIdPicture2, L"MorvanePictureArea", nullptr, {240, 24, 461, 245}, {221, 221}, false},
};

TEST_F(ShownWindow, ControlsSitWhereTheLayoutPutsThem) {
    for (const ControlCase& c : kControls) {
        SCOPED_TRACE(c.id);
        const HWND control = ::GetDlgItem(frm.hwnd(), c.id);
        ASSERT_NE(control, nullptr);
        wchar_t className[64] = {};
        ::GetClassNameW(control, className, 64);
        EXPECT_EQ(_wcsicmp(className, c.className), 0) << className;
        if (c.text) {
            EXPECT_EQ(windowText(control), c.text);
        }
        const RECT place = placeInParent(control);
        EXPECT_EQ(place.left, c.place.left);
        EXPECT_EQ(place.top, c.place.top);
        EXPECT_EQ(place.right, c.place.right);
        EXPECT_EQ(place.bottom, c.place.bottom);
        RECT client{};
        ::GetClientRect(control, &client);
        EXPECT_EQ(client.right, c.inner.cx);
        EXPECT_EQ(client.bottom, c.inner.cy);
        const auto exStyle = static_cast<DWORD>(::GetWindowLongPtrW(control, GWL_EXSTYLE));
        EXPECT_EQ((exStyle & WS_EX_CLIENTEDGE) != 0, c.sunken);
        EXPECT_TRUE(::IsWindowVisible(control));
    }
    EXPECT_EQ(frm.BmpName, ::GetDlgItem(frm.hwnd(), layout::kIdBmpName));
    EXPECT_EQ(frm.Picture1.hwnd(), ::GetDlgItem(frm.hwnd(), layout::kIdPicture1));
}

TEST_F(ShownWindow, TabGoesByTheTabIndexes) {
    // Tab indexes: BmpName 0, CsvName 1, Picture1 2, Picture2 3, IncName 4.
    const HWND order[] = {frm.BmpName,         frm.CsvName, frm.Picture1.hwnd(),
                          frm.Picture2.hwnd(), frm.IncName, frm.BmpName};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        EXPECT_EQ(::GetNextDlgTabItem(frm.hwnd(), order[i], FALSE), order[i + 1]) << i;
    // And the Tab key itself moves the focus so, through the window's dialogue keys.
    ::SetFocus(frm.BmpName);
    for (std::size_t i = 1; i < std::size(order); ++i) {
        MSG tab{frm.hwnd(), WM_KEYDOWN, VK_TAB, 0, 0, {}};
        tab.hwnd = ::GetFocus();
        dispatchMessage(frm, tab);
        EXPECT_EQ(::GetFocus(), order[i]) << i;
    }
}

TEST_F(ShownWindow, FieldsGiveBackTheBytesTheyWereGiven) {
    Win32Form form(frm);
    const struct {
        std::string bytes;
        std::wstring shown;
    } cases[] = {
        {"a.bmp", L"a.bmp"},
        {"\"q\"\tx", L"\"q\"\tx"},  // quotes and tabs are name characters
        {"\xe5\x90\x8d\xe5\x89\x8d.bmp", L"\u540d\u524d.bmp"},  // UTF-8
        {"\xf0\x9f\x98\x80", L"\U0001F600"},                    // beyond the basic plane
        {"a\xff\xfe", L"a\xdcff\xdcfe"},                        // not UTF-8: each byte kept
        {"\xed\xa0\x80", L"\xdced\xdca0\xdc80"},                // an encoded surrogate is not UTF-8
        {"", L""},
    };
    NameField* const fields[] = {&form.BmpName(), &form.CsvName(), &form.IncName()};
    const HWND edits[] = {frm.BmpName, frm.CsvName, frm.IncName};
    for (const auto& c : cases) {
        for (std::size_t i = 0; i < 3; ++i) {
            fields[i]->setText(c.bytes);
            EXPECT_EQ(windowText(edits[i]), c.shown) << i;
            EXPECT_EQ(fields[i]->text(), c.bytes) << i;
        }
    }
    // Typed text that no name gave: a lone surrogate of no kept byte becomes U+FFFD.
    ::SetWindowTextW(frm.BmpName, L"x\xd800y");
    EXPECT_EQ(form.BmpName().text(), "x\xef\xbf\xbdy");
}

// The colour of a window's client pixel as the screen shows it.
COLORREF screenPixel(HWND window, int x, int y) {
    const HDC dc = ::GetDC(window);
    const COLORREF colour = ::GetPixel(dc, x, y);
    ::ReleaseDC(window, dc);
    return colour;
}

TEST_F(ShownWindow, PreviewShowsThePictureWithProgressLinesOver) {
    // 217 × 217, the preview's inner size: red above, blue below.
    std::vector<Colour> colours(217 * 217);
    for (int y = 0; y < 217; ++y)
        for (int x = 0; x < 217; ++x)
            colours[static_cast<std::size_t>(y * 217 + x)] =
                y < 100 ? makeColour(200, 0, 0) : makeColour(0, 0, 200);
    frm.setRunning(true);
    frm.Picture1.setPicture(Picture::fromColours(217, 217, colours));
    frm.Picture1.Line(1, 150, 216, 150, 0x10000);  // as the run marks a row
    frm.setRunning(false);
    ::UpdateWindow(frm.Picture1.hwnd());
    const HWND preview = frm.Picture1.hwnd();
    EXPECT_EQ(screenPixel(preview, 10, 10), RGB(200, 0, 0));
    EXPECT_EQ(screenPixel(preview, 10, 200), RGB(0, 0, 200));
    EXPECT_EQ(screenPixel(preview, 1, 150), 0x00010000u);
    EXPECT_EQ(screenPixel(preview, 100, 150), 0x00010000u);
    EXPECT_EQ(screenPixel(preview, 216, 150), 0x00010000u);
    EXPECT_EQ(screenPixel(preview, 0, 150), RGB(0, 0, 200));  // from x = 1
    EXPECT_EQ(screenPixel(preview, 100, 151), RGB(0, 0, 200));
    // A new picture takes the lines away.
    frm.Picture1.setPicture(Picture::fromColours(217, 217, colours));
    pumpAll(frm);
    ::UpdateWindow(preview);
    EXPECT_EQ(screenPixel(preview, 100, 150), RGB(0, 0, 200));
}

TEST_F(ShownWindow, StripShrinksToTheBarAtItsCorner) {
    // Empty, the strip is the window's face, as is the preview inside its border.
    ::UpdateWindow(frm.hwnd());
    EXPECT_EQ(screenPixel(frm.Picture2.hwnd(), 110, 110), ::GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(screenPixel(frm.Picture1.hwnd(), 110, 110), ::GetSysColor(COLOR_BTNFACE));
    frm.setRunning(true);
    std::vector<Colour> row(70);
    for (int x = 0; x < 70; ++x) row[static_cast<std::size_t>(x)] = makeColour(x, 255 - x, 7);
    // As the run copies a segment of 70 pixels.
    frm.Picture2.setScaleMode(3);
    frm.Picture2.setPicture(Picture::fromColours(70, 1, row));
    frm.Picture2.setWidth(70);
    frm.Picture2.setHeight(1);
    frm.Picture2.setScaleWidth(70);
    frm.Picture2.setScaleHeight(1);
    pumpAll(frm);  // sizes are taken at the pump even while the repaints wait
    const RECT place = placeInParent(frm.Picture2.hwnd());
    EXPECT_EQ(place.left, 240);
    EXPECT_EQ(place.top, 24);
    EXPECT_EQ(place.right - place.left, 70);
    EXPECT_EQ(place.bottom - place.top, 1);
    frm.setRunning(false);
    ::UpdateWindow(frm.Picture2.hwnd());
    EXPECT_EQ(screenPixel(frm.Picture2.hwnd(), 0, 0), RGB(0, 255, 7));
    EXPECT_EQ(screenPixel(frm.Picture2.hwnd(), 69, 0), RGB(69, 186, 7));
    EXPECT_EQ(frm.Picture2.Point(69, 0), makeColour(69, 186, 7));
    // Where the strip was, the window's face shows again.
    ::UpdateWindow(frm.hwnd());
    EXPECT_EQ(screenPixel(frm.hwnd(), 300, 100), ::GetSysColor(COLOR_BTNFACE));
}

// Moved to a screen of 144 dots per inch (150 %), the window lays itself out again at
// that density: the same layout, every length times 1.5, rounded.
TEST_F(ShownWindow, LaysItselfOutAgainOnAScreenOfAnotherDensity) {
    RECT frame{};
    ::GetWindowRect(frm.hwnd(), &frame);
    ::SendMessageW(frm.hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                   reinterpret_cast<LPARAM>(&frame));
    RECT client{};
    ::GetClientRect(frm.hwnd(), &client);
    EXPECT_EQ(client.right, 698);
    EXPECT_EQ(client.bottom, 374);
    const struct {
        int id;
        RECT place;
    } cases[] = {
        {layout::kIdBmpName, {6, 6, 122, 32}},      {layout::kIdCsvName, {132, 6, 248, 32}},
        {layout::kIdIncName, {258, 6, 374, 32}},    {layout::kIdPicture1, {6, 36, 338, 368}},
        {layout::kIdPicture2, {360, 36, 692, 368}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const RECT place = placeInParent(::GetDlgItem(frm.hwnd(), c.id));
        EXPECT_EQ(place.left, c.place.left);
        EXPECT_EQ(place.top, c.place.top);
        EXPECT_EQ(place.right, c.place.right);
        EXPECT_EQ(place.bottom, c.place.bottom);
    }
    // The fields' font is for the new density: 8 points are 16 pixels at 144.
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(frm.BmpName, WM_GETFONT, 0, 0));
    LOGFONTW face{};
    ASSERT_TRUE(::GetObjectW(font, sizeof face, &face));
    EXPECT_EQ(face.lfHeight, -16);
    // The models keep their 96-dpi sizes: the run sees the same areas at any density.
    EXPECT_EQ(frm.Picture1.innerWidth(), 217);
    EXPECT_EQ(frm.Picture2.outerWidth(), 221);
    // The strip's bar is scaled too: 70 × 1 pixels at 96 are 105 × 2 at 144.
    frm.Picture2.setWidth(70);
    frm.Picture2.setHeight(1);
    pumpAll(frm);
    const RECT bar = placeInParent(frm.Picture2.hwnd());
    EXPECT_EQ(bar.right - bar.left, 105);
    EXPECT_EQ(bar.bottom - bar.top, 2);
}

TEST_F(ShownWindow, ClosingAsksARunToStopAndEndsAnIdleWindow) {
    frm.setRunning(true);
    ::SendMessageW(frm.hwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(cancelRequested());
    EXPECT_TRUE(::IsWindowVisible(frm.hwnd()));
    try {
        DoEvents();
        ADD_FAILURE() << "DoEvents did not stop the run";
    } catch (const Cancelled&) {
    }
    frm.setRunning(false);
    ::SendMessageW(frm.hwnd(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(cancelRequested());
    MSG quit{};
    ASSERT_TRUE(::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 0u);
}

// A folder of its own for each run test, the current one while the test runs: names are
// relative, as a user at a prompt gives them.
class RunFolder : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = std::filesystem::current_path();
        m_folder = std::filesystem::temp_directory_path() /
                   ("morvane-window-" + std::to_string(::GetCurrentProcessId()) + "-" +
                    std::to_string(++s_count));
        std::filesystem::create_directories(m_folder);
        std::filesystem::current_path(m_folder);
    }
    void TearDown() override {
        std::filesystem::current_path(m_saved);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    static std::string read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void write(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    // A 24-bit BMP whose red is (x * 7 + y * 13) % 256, green 99, blue 9.
    static void writeBmp(const std::string& name, int w, int h) {
        const int stride = (w * 3 + 3) / 4 * 4;
        std::string bytes(54 + static_cast<std::size_t>(stride * h), '\0');
        const auto put32 = [&bytes](std::size_t at, std::uint32_t v) {
            for (int k = 0; k < 4; ++k)
                bytes[at + static_cast<std::size_t>(k)] = static_cast<char>(v >> (8 * k));
        };
        bytes[0] = 'B';
        bytes[1] = 'M';
        put32(2, static_cast<std::uint32_t>(bytes.size()));
        put32(10, 54);
        put32(14, 40);
        put32(18, static_cast<std::uint32_t>(w));
        put32(22, static_cast<std::uint32_t>(h));
        put32(26, 1 | (24 << 16));
        for (int y = 0; y < h; ++y)  // rows stored bottom first
            for (int x = 0; x < w; ++x) {
                const std::size_t at = 54 + static_cast<std::size_t>((h - 1 - y) * stride + 3 * x);
                bytes[at] = 9;
                bytes[at + 1] = 99;
                bytes[at + 2] = static_cast<char>((x * 7 + y * 13) % 256);
            }
        write(name, bytes);
    }

    std::filesystem::path m_saved, m_folder;
    static inline int s_count = 0;
};

// Standard error, held in a file while the object lives; the program writes its lines
// to the handle Windows gives it.
class CapturedStandardError {
public:
    CapturedStandardError() : m_saved(::GetStdHandle(STD_ERROR_HANDLE)) {
        m_path = std::filesystem::temp_directory_path() /
                 ("morvane-stderr-" + std::to_string(::GetCurrentProcessId()) + ".txt");
        m_file = ::CreateFileW(m_path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                               nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
        ::SetStdHandle(STD_ERROR_HANDLE, m_file);
    }
    ~CapturedStandardError() {
        restore();
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;
    // What was written, with standard error given back.
    std::string text() {
        restore();
        std::ifstream in(m_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    void restore() {
        if (!m_file) return;
        ::SetStdHandle(STD_ERROR_HANDLE, m_saved);
        ::CloseHandle(m_file);
        m_file = nullptr;
    }
    HANDLE m_saved;
    HANDLE m_file = nullptr;
    std::filesystem::path m_path;
};

struct RunResult {
    int status;
    std::string standardError;
};

RunResult runWithWindow(const std::string& commandLine) {
    CapturedStandardError captured;
    const int status = runWin32Window({commandLine});
    return {status, captured.text()};
}

RunResult runPlain(const std::string& commandLine) {
    CapturedStandardError captured;
    const int status = runWithoutWindow({commandLine});
    return {status, captured.text()};
}

HWND programWindow() { return ::FindWindowW(layout::kWindowClass, layout::kCaption); }

// What the window shows as the run goes, seen from the run's progress.
class RunWatcher final : public RunProgress {
public:
    RunWatcher() { setRunProgress(this); }
    ~RunWatcher() override { setRunProgress(nullptr); }
    RunWatcher(const RunWatcher&) = delete;
    RunWatcher& operator=(const RunWatcher&) = delete;

    void started(int rows) override {
        m_rows = rows;
        const HWND window = programWindow();
        m_shown = window && ::IsWindowVisible(window);
        if (window) m_bmpName = windowText(::GetDlgItem(window, layout::kIdBmpName));
        if (m_closeAtStart && window) ::PostMessageW(window, WM_CLOSE, 0, 0);
    }
    void rowDone(int rowsDone) override {
        m_rowsDone = rowsDone;
        // The strip as the event pump of the row before left it.
        if (const HWND window = programWindow(); window && rowsDone == m_rows && m_rows > 1) {
            const RECT strip = placeInParent(::GetDlgItem(window, layout::kIdPicture2));
            m_stripAtEnd = strip;
        }
    }
    void ended() override {}

    bool m_closeAtStart = false;
    int m_rows = 0, m_rowsDone = 0;
    bool m_shown = false;
    std::wstring m_bmpName;
    std::optional<RECT> m_stripAtEnd;
};

using WithWindow = RunFolder;

TEST_F(WithWindow, ConvertsAsTheRunWithoutWindowDoes) {
    writeBmp("in.bmp", 250, 30);  // segments of 100, 100 and 50 pixels
    RunWatcher watcher;
    const RunResult shown = runWithWindow("in.bmp window.csv window.inc");
    EXPECT_EQ(shown.status, ExitConverted);
    EXPECT_EQ(shown.standardError, "");
    EXPECT_TRUE(watcher.m_shown) << "the window was not on the screen during the run";
    EXPECT_EQ(watcher.m_bmpName, L"in.bmp");
    EXPECT_EQ(watcher.m_rowsDone, 30);
    ASSERT_TRUE(watcher.m_stripAtEnd);
    EXPECT_EQ(watcher.m_stripAtEnd->left, 240);
    EXPECT_EQ(watcher.m_stripAtEnd->top, 24);
    EXPECT_EQ(watcher.m_stripAtEnd->right, 290);  // the last segment's 50 × 1
    EXPECT_EQ(watcher.m_stripAtEnd->bottom, 25);
    EXPECT_EQ(programWindow(), nullptr) << "the window outlived the program's end";

    const RunResult plain = runPlain("in.bmp plain.csv plain.inc");
    EXPECT_EQ(plain.status, ExitConverted);
    const std::string values = read("window.csv"), include = read("window.inc");
    EXPECT_EQ(values.substr(0, 8), "250,30\r\n");
    EXPECT_EQ(values, read("plain.csv"));
    EXPECT_EQ(include, read("plain.inc"));
}

TEST_F(WithWindow, ClosingDuringARunStopsItAsOnLinux) {
    writeBmp("in.bmp", 40, 50);
    RunWatcher watcher;
    watcher.m_closeAtStart = true;  // handled at the first row's event pump
    const RunResult closed = runWithWindow("in.bmp b.csv c.inc");
    EXPECT_EQ(closed.status, ExitCancelled);
    EXPECT_EQ(closed.standardError,
              "morvane: conversion cancelled: c.inc and b.csv are incomplete\n");
    EXPECT_EQ(watcher.m_rowsDone, 1);
    // One row written: what the whole run writes begins so.
    ASSERT_EQ(runPlain("in.bmp full.csv full.inc").status, ExitConverted);
    const std::string values = read("b.csv"), full = read("full.csv");
    EXPECT_LT(values.size(), full.size());
    EXPECT_GT(values.size(), std::string("40,50\r\n").size());
    EXPECT_EQ(full.compare(0, values.size(), values), 0);
}

// Messages as the program's message loop takes them from the queue.
class QueueWatcher {
public:
    QueueWatcher() {
        s_current = this;
        m_hook = ::SetWindowsHookExW(WH_GETMESSAGE, &QueueWatcher::hook, nullptr,
                                     ::GetCurrentThreadId());
    }
    ~QueueWatcher() {
        ::UnhookWindowsHookEx(m_hook);
        s_current = nullptr;
    }
    QueueWatcher(const QueueWatcher&) = delete;
    QueueWatcher& operator=(const QueueWatcher&) = delete;

    bool m_startTaken = false;
    bool m_closeTaken = false;
    std::vector<std::wstring> m_textsAtClose;

private:
    static LRESULT CALLBACK hook(int code, WPARAM wParam, LPARAM lParam) {
        const auto* message = reinterpret_cast<const MSG*>(lParam);
        if (code == HC_ACTION && wParam == PM_REMOVE && s_current) {
            if (message->message == morvane_frm::kStartMessage) {
                s_current->m_startTaken = true;
                // After the start-up sequence, which runs when the loop takes this one.
                ::PostMessageW(message->hwnd, WM_CLOSE, 0, 0);
            } else if (message->message == WM_CLOSE && s_current->m_startTaken) {
                s_current->m_closeTaken = true;
                for (const int id : {layout::kIdBmpName, layout::kIdCsvName, layout::kIdIncName})
                    s_current->m_textsAtClose.push_back(
                        windowText(::GetDlgItem(message->hwnd, id)));
            }
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static inline QueueWatcher* s_current = nullptr;
    HHOOK m_hook;
};

TEST_F(WithWindow, IdleWindowStaysWithItsTextsUntilClosed) {
    for (const char* commandLine : {"", "   "}) {
        SCOPED_TRACE(commandLine);
        QueueWatcher watcher;
        const RunResult idle = runWithWindow(commandLine);
        EXPECT_EQ(idle.status, ExitConverted);
        EXPECT_EQ(idle.standardError, "");
        EXPECT_TRUE(watcher.m_closeTaken);
        EXPECT_EQ(watcher.m_textsAtClose, (std::vector<std::wstring>{L".bmp", L".csv", L".inc"}));
    }
    EXPECT_TRUE(std::filesystem::is_empty("."));
}

TEST_F(WithWindow, ReportsAsTheRunWithoutWindowWhereStandardErrorLeadsSomewhere) {
    writeBmp("in.bmp", 3, 2);
    write("notes.txt", "not a picture at all\n");
    // Each case with the window, then without.
    const char* const cases[] = {
        "in.bmp b.csv",                 // two names
        "missing.bmp b.csv c.inc",      // no such image
        "in.bmp same.txt same.txt",     // the value list is the include file
        "in.bmp nowhere\\b.csv c.inc",  // a folder that is not there
    };
    for (const char* commandLine : cases) {
        SCOPED_TRACE(commandLine);
        const RunResult shown = runWithWindow(commandLine);
        const RunResult plain = runPlain(commandLine);
        EXPECT_NE(shown.status, ExitConverted);
        EXPECT_EQ(shown.status, plain.status);
        EXPECT_EQ(shown.standardError, plain.standardError);
        EXPECT_EQ(std::count(shown.standardError.begin(), shown.standardError.end(), '\n'), 1)
            << shown.standardError;
        EXPECT_EQ(shown.standardError.rfind("morvane: ", 0), 0u) << shown.standardError;
    }
    // A file no reader of the core takes (the program refuses it so without a window too).
    const RunResult foreign = runWithWindow("notes.txt b.csv c.inc");
    EXPECT_EQ(foreign.status, ExitFailed);
    EXPECT_EQ(foreign.standardError, "morvane: notes.txt: not a picture\n");
    EXPECT_FALSE(std::filesystem::exists("c.inc"));
}

// The message box of a report, as its modal loop takes its messages: its text is
// noted, and it is dismissed.
class BoxWatcher {
public:
    BoxWatcher() {
        s_current = this;
        m_hook =
            ::SetWindowsHookExW(WH_GETMESSAGE, &BoxWatcher::hook, nullptr, ::GetCurrentThreadId());
    }
    ~BoxWatcher() {
        ::UnhookWindowsHookEx(m_hook);
        s_current = nullptr;
    }
    BoxWatcher(const BoxWatcher&) = delete;
    BoxWatcher& operator=(const BoxWatcher&) = delete;

    std::vector<std::wstring> m_texts;  // of each box seen
    std::wstring m_ownerClass;          // of the last one's owner

private:
    static LRESULT CALLBACK hook(int code, WPARAM wParam, LPARAM lParam) {
        if (code == HC_ACTION && wParam == PM_REMOVE && s_current) {
            const HWND box = ::FindWindowW(L"#32770", layout::kCaption);
            if (box && box != s_current->m_dismissed) {
                s_current->m_dismissed = box;
                wchar_t text[512] = {};
                ::GetDlgItemTextW(box, 0xffff, text, 512);  // the box's text
                s_current->m_texts.push_back(text);
                wchar_t ownerClass[64] = {};
                if (const HWND owner = ::GetWindow(box, GW_OWNER))
                    ::GetClassNameW(owner, ownerClass, 64);
                s_current->m_ownerClass = ownerClass;
                ::PostMessageW(box, WM_COMMAND, IDOK, 0);
            }
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static inline BoxWatcher* s_current = nullptr;
    HHOOK m_hook;
    HWND m_dismissed = nullptr;
};

TEST_F(WithWindow, ReportsInAMessageBoxWhereStandardErrorLeadsNowhere) {
    writeBmp("in.bmp", 3, 2);
    const HANDLE saved = ::GetStdHandle(STD_ERROR_HANDLE);
    ::SetStdHandle(STD_ERROR_HANDLE, nullptr);  // as started from Explorer
    int status = -1;
    std::vector<std::wstring> texts;
    bool ownedByTheWindow = false;
    {
        BoxWatcher watcher;
        status = runWin32Window({"in.bmp b.csv"});
        texts = watcher.m_texts;
        ownedByTheWindow = watcher.m_ownerClass == layout::kWindowClass;
    }
    ::SetStdHandle(STD_ERROR_HANDLE, saved);
    EXPECT_EQ(status, ExitFailed);
    EXPECT_EQ(texts, (std::vector<std::wstring>{
                         L"invalid argument: expected three names separated by spaces (IMAGE "
                         L"VALUES INCLUDE), found 2"}));
    EXPECT_TRUE(ownedByTheWindow);
    // A stopped run is told on standard error only, never in a box.
    {
        ::SetStdHandle(STD_ERROR_HANDLE, nullptr);
        BoxWatcher watcher;
        RunWatcher run;
        run.m_closeAtStart = true;
        status = runWin32Window({"in.bmp c.csv c.inc"});
        ::SetStdHandle(STD_ERROR_HANDLE, saved);
        EXPECT_EQ(status, ExitCancelled);
        EXPECT_TRUE(watcher.m_texts.empty());
    }
}

// Run with DISPLAY unset: Wine then has no display to make a window on.
class WithoutDisplay : public RunFolder {
protected:
    void SetUp() override {
        if (::GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) != 0)
            GTEST_SKIP() << "a display is set: run with DISPLAY unset";
        RunFolder::SetUp();
    }
};

TEST_F(WithoutDisplay, NoWindowIsMade) {
    morvane_frm frm;
    EXPECT_FALSE(frm.create());
    EXPECT_EQ(frm.hwnd(), nullptr);
}

TEST_F(WithoutDisplay, ConvertsAndReportsAsWithoutWindow) {
    writeBmp("in.bmp", 120, 7);
    const RunResult converted = runWithWindow("in.bmp a.csv a.inc");
    EXPECT_EQ(converted.status, ExitConverted);
    EXPECT_EQ(converted.standardError, "");
    ASSERT_EQ(runPlain("in.bmp b.csv b.inc").status, ExitConverted);
    EXPECT_EQ(read("a.csv"), read("b.csv"));
    EXPECT_EQ(read("a.inc"), read("b.inc"));
    EXPECT_FALSE(read("a.inc").empty());
    // Nothing to convert and no window to stay on.
    const RunResult idle = runWithWindow("");
    EXPECT_EQ(idle.status, ExitFailed);
    EXPECT_EQ(idle.standardError, "morvane: " + usageText() + "\n");
}
}  // namespace
}  // namespace morvane
