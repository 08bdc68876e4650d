// The Windows window on a real desktop (Wine under Xvfb, or Windows): its layout at 96
// dots per inch, its fields, its picture areas on the screen, and whole runs through
// runWin32Window with the window shown.

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/error.h"
#include "core/base/events.h"
#include "core/startup/form.h"
#include "win32_window/dpi.h"
#include "win32_window/error_report.h"
#include "win32_window/form_layout.h"
#include "win32_window/morvane_frm.h"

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
    const HWND order[] = {frm.BmpName, frm.CsvName, frm.Picture1.hwnd(), frm.Picture2.hwnd(),
                          frm.IncName, frm.BmpName};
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
        {"\"q\"\tx", L"\"q\"\tx"},                 // quotes and tabs are name characters
        {"\xe5\x90\x8d\xe5\x89\x8d.bmp", L"\u540d\u524d.bmp"},  // UTF-8
        {"\xf0\x9f\x98\x80", L"\U0001F600"},        // beyond the basic plane
        {"a\xff\xfe", L"a\xdcff\xdcfe"},            // not UTF-8: each byte kept
        {"\xed\xa0\x80", L"\xdced\xdca0\xdc80"},    // an encoded surrogate is not UTF-8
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

TEST(ErrorReport, WritesALineWhereStandardErrorLeadsSomewhere) {
    const HANDLE saved = ::GetStdHandle(STD_ERROR_HANDLE);
    EXPECT_TRUE(standardErrorPresent());
    ::SetStdHandle(STD_ERROR_HANDLE, nullptr);  // started from Explorer
    EXPECT_FALSE(standardErrorPresent());
    ::SetStdHandle(STD_ERROR_HANDLE, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(standardErrorPresent());
    ::SetStdHandle(STD_ERROR_HANDLE, saved);
}

}  // namespace
}  // namespace morvane
