/*
 * Converts the model's colours to 32-bit DIB pixels and stretches them over a child window. On an
 * area without persistence, setPicture and Line write finished pixels into m_screen; on a
 * persistent one the model's image is converted at each paint. Either way a change grows one dirty
 * rectangle in inner pixels, which sync() turns into an invalidated device rectangle, and WM_PAINT
 * then draws. The size takes its own path: a flag raised by the model and applied by sync() before
 * the repaint request. Until create() succeeds, the pixels and the dirty rectangle are still kept
 * up, and sync() leaves that rectangle pending.
 */
#include "win32_window/picture_area_window.h"

#include <algorithm>

#include "core/pictures/line.h"
#include "win32_window/dpi.h"

namespace morvane {
namespace {

constexpr const wchar_t* kClassName = L"MorvanePictureArea";

// A colour 0x00BBGGRR as a 32-bit DIB pixel, 0x00RRGGBB.
std::uint32_t toPixel(Colour c) {
    // Red and blue change places, green stays and the top byte is dropped: 0x00FF8000 (blue FF,
    // green 80, red 00) becomes 0x000080FF.
    const auto u = static_cast<std::uint32_t>(c);
    return ((u & 0xff) << 16) | (u & 0xff00) | ((u >> 16) & 0xff);
}

// The dialogue face colour (a COLORREF is 0x00BBGGRR too): what an area shows where
// there is no picture, in its persistent image as on the screen.
Colour faceColour() { return static_cast<Colour>(::GetSysColor(COLOR_BTNFACE)); }
std::uint32_t backgroundPixel() { return toPixel(faceColour()); }

bool registerClass(WNDPROC windowProc) {
    // The static runs the registration once per process and keeps its result, so a failure is not
    // tried again and later areas share the first window procedure. A class that already exists
    // counts as success.
    static const bool registered = [windowProc] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = windowProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        // Windows takes a system colour as a class brush in the form of its index plus one.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
        wc.lpszClassName = kClassName;
        return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

// Inner pixels to the client's device pixels: a rectangle covering every device pixel
// that shows part of it.
RECT toDevice(const RECT& inner, int innerWidth, int innerHeight, const RECT& client) {
    // Left and top round down, right and bottom round up, so no partly covered device pixel is
    // missed: with 100 inner pixels on 150 device pixels, the inner span 1 to 2 becomes 1 to 3.
    // The products are 64-bit because long has 32 bits on Windows. Both inner sizes must be above
    // 0, which sync() checks before it calls.
    const auto down = [](long v, int to, int from) {
        return static_cast<long>((static_cast<long long>(v) * to) / from);
    };
    const auto up = [](long v, int to, int from) {
        return static_cast<long>((static_cast<long long>(v) * to + from - 1) / from);
    };
    const int cw = client.right, ch = client.bottom;
    return {down(inner.left, cw, innerWidth), down(inner.top, ch, innerHeight),
            up(inner.right, cw, innerWidth), up(inner.bottom, ch, innerHeight)};
}

}  // namespace

PictureAreaWindow::PictureAreaWindow(const layout::Area& area, bool persistent)
    : PictureAreaModel(area.box.width, area.box.height, area.border, persistent, faceColour()),
      m_area(area) {
    m_changeRect = {0, 0, innerWidth(), innerHeight()};
}

// The user data is cleared first, so the messages DestroyWindow sends, WM_NCDESTROY among them, no
// longer reach an object being destroyed. If the parent took the window down earlier, m_hwnd is
// already null and nothing is left to do.
PictureAreaWindow::~PictureAreaWindow() {
    if (m_hwnd) {
        ::SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
        ::DestroyWindow(m_hwnd);
    }
}

// Passes `this` as the creation parameter; windowProc stores it and sets m_hwnd at WM_NCCREATE,
// before CreateWindowExW returns.
bool PictureAreaWindow::create(HWND parent, int id, int dpi) {
    if (!registerClass(&PictureAreaWindow::windowProc)) return false;
    m_dpi = dpi;
    const DWORD exStyle = m_area.border ? WS_EX_CLIENTEDGE : 0;
    m_hwnd = ::CreateWindowExW(
        exStyle, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, scaled(m_area.box.left, dpi),
        scaled(m_area.box.top, dpi), scaled(outerWidth(), dpi), scaled(outerHeight(), dpi), parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), this);
    // The window was just made at the model's present size, so a resize noted earlier is settled.
    m_sizePending = false;
    return m_hwnd != nullptr;
}

void PictureAreaWindow::place(int dpi) {
    // Kept even without a window, as applySize() scales by it.
    m_dpi = dpi;
    if (!m_hwnd) return;
    ::SetWindowPos(m_hwnd, nullptr, scaled(m_area.box.left, dpi), scaled(m_area.box.top, dpi),
                   scaled(outerWidth(), dpi), scaled(outerHeight(), dpi),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    m_sizePending = false;
    ::InvalidateRect(m_hwnd, nullptr, TRUE);
}

void PictureAreaWindow::setPicture(const Picture& picture) {
    // Rebuilding m_screen from the picture also drops the lines drawn over the previous one.
    if (!persistent()) {
        // Converted once per picture: the preview is set once per run.
        m_screen.clear();
        // A null picture or an empty inner area leaves m_screen empty, which paint() shows as
        // plain background.
        if (!picture.isNull() && innerWidth() > 0 && innerHeight() > 0) {
            m_screen.assign(
                static_cast<std::size_t>(innerWidth()) * static_cast<std::size_t>(innerHeight()),
                backgroundPixel());
            // The picture is cropped to the area, and a smaller one leaves background to its right
            // and below: 200 columns in an area of 300 leave columns 200 to 299.
            const int w = std::min(innerWidth(), picture.width());
            const int h = std::min(innerHeight(), picture.height());
            std::vector<Colour> row(static_cast<std::size_t>(w));
            for (int y = 0; y < h; ++y) {
                picture.readRow(y, 0, w, row.data());
                std::uint32_t* line =
                    m_screen.data() + static_cast<std::ptrdiff_t>(y) * innerWidth();
                std::transform(row.begin(), row.end(), line, toPixel);
            }
        }
    }
    PictureAreaModel::setPicture(picture);
}

void PictureAreaWindow::Line(float x1, float y1, float x2, float y2, Colour colour) {
    const std::size_t before = lines().size();
    PictureAreaModel::Line(x1, y1, x2, y2, colour);  // persistent: drawn into the model's image
    // An unchanged count means the model recorded no new line, so there is nothing to draw here.
    if (persistent() || lines().size() == before) return;
    const DrawnLine& l = lines().back();
    const int w = innerWidth(), h = innerHeight();
    // With no picture set, the line needs a background to land on.
    if (m_screen.empty())
        m_screen.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h),
                        backgroundPixel());
    const std::uint32_t pixel = toPixel(l.colour);
    if (l.y1 == l.y2) {  // the progress lines: one span of one row
        // The ends may come in either order and lie outside: from -5 to 10 in a width of 8 fills
        // columns 0 to 7.
        const int from = std::max(std::min(l.x1, l.x2), 0);
        const int to = std::min(std::max(l.x1, l.x2), w - 1);
        if (l.y1 >= 0 && l.y1 < h && from <= to)
            std::fill_n(m_screen.data() + static_cast<std::ptrdiff_t>(l.y1) * w + from,
                        to - from + 1, pixel);
    } else {
        forEachLinePixel(l.x1, l.y1, l.x2, l.y2, [&](int x, int y) {
            if (x >= 0 && y >= 0 && x < w && y < h)
                m_screen[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                         static_cast<std::size_t>(x)] = pixel;
        });
    }
    // A RECT excludes its right and bottom edges, hence the added 1: a line from (10,4) to (2,4)
    // gives {2,4,11,5}.
    const RECT bounds{std::min(l.x1, l.x2), std::min(l.y1, l.y2), std::max(l.x1, l.x2) + 1,
                      std::max(l.y1, l.y2) + 1};
    const RECT inner{0, 0, w, h};
    // A line wholly outside leaves an empty rectangle, and changed() then adds nothing to m_dirty.
    if (!::IntersectRect(&m_changeRect, &bounds, &inner)) m_changeRect = {};
    changed();
}

// Adds the change to m_dirty as one bounding rectangle, so lines on rows 3 and 50 repaint the rows
// between them too. The change rectangle then returns to the whole area; only Line() narrows it,
// just before calling here.
void PictureAreaWindow::changed() {
    if (!::IsRectEmpty(&m_changeRect)) ::UnionRect(&m_dirty, &m_dirty, &m_changeRect);
    m_changeRect = {0, 0, innerWidth(), innerHeight()};
}

// The strip changes size with nearly every segment of some pictures: the window takes
// the model's size at the next sync, so one event pump costs one resize at most.
void PictureAreaWindow::resized() { m_sizePending = true; }

void PictureAreaWindow::applySize() {
    m_sizePending = false;
    if (!m_hwnd) return;
    RECT now{};
    ::GetWindowRect(m_hwnd, &now);
    const int width = scaled(outerWidth(), m_dpi), height = scaled(outerHeight(), m_dpi);
    // A size that changed and came back before the sync costs no window call.
    if (now.right - now.left == width && now.bottom - now.top == height) return;
    ::SetWindowPos(m_hwnd, nullptr, 0, 0, width, height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A new size alters the whole shown area, not just the part that was drawn on.
    m_dirty = {0, 0, innerWidth(), innerHeight()};
}

void PictureAreaWindow::sync(bool repaint) {
    // The size goes first, so that the client rectangle read below is the new one and the dirty
    // part is scaled to it.
    if (m_sizePending) applySize();
    // Returning here keeps m_dirty, so changes held back now go out with a later repaint.
    if (!repaint || !m_hwnd || ::IsRectEmpty(&m_dirty)) return;
    RECT client{};
    ::GetClientRect(m_hwnd, &client);
    if (innerWidth() > 0 && innerHeight() > 0) {
        const RECT device = toDevice(m_dirty, innerWidth(), innerHeight(), client);
        ::InvalidateRect(m_hwnd, &device, FALSE);
    }
    m_dirty = {};
}

// The pointer leads into a member buffer and holds only until that buffer is next changed; null
// means there is nothing to show but background.
const std::uint32_t* PictureAreaWindow::shownPixels() {
    if (!persistent()) return m_screen.empty() ? nullptr : m_screen.data();
    const std::vector<Colour>& image = this->image();
    m_shown.resize(image.size());
    std::transform(image.begin(), image.end(), m_shown.begin(), toPixel);
    return m_shown.empty() ? nullptr : m_shown.data();
}

void PictureAreaWindow::paint() {
    PAINTSTRUCT ps;
    const HDC dc = ::BeginPaint(m_hwnd, &ps);
    RECT client{};
    ::GetClientRect(m_hwnd, &client);
    const int w = innerWidth(), h = innerHeight();
    const std::uint32_t* pixels = w > 0 && h > 0 ? shownPixels() : nullptr;
    if (pixels) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        // A positive height would mean bottom row first and turn the picture upside down. Rows of
        // 32-bit pixels need no padding, so the buffer is passed as it is.
        info.bmiHeader.biHeight = -h;  // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        // Whole pixels, never blended: a scaled area shows each pixel as a block.
        ::SetStretchBltMode(dc, COLORONCOLOR);
        ::StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, w, h, pixels, &info,
                        DIB_RGB_COLORS, SRCCOPY);
    } else {
        ::FillRect(dc, &ps.rcPaint, ::GetSysColorBrush(COLOR_BTNFACE));
    }
    ::EndPaint(m_hwnd, &ps);
}

LRESULT CALLBACK PictureAreaWindow::windowProc(HWND hwnd, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
    // Null before WM_NCCREATE has stored the object and after the destructor has cleared it; such
    // messages get the default handling.
    auto* area = reinterpret_cast<PictureAreaWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_NCCREATE: {
            area = static_cast<PictureAreaWindow*>(
                reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(area));
            area->m_hwnd = hwnd;
            break;
        }
        case WM_NCDESTROY:
            // With m_hwnd null, later calls of place() and sync() leave the window system alone
            // and the destructor does not destroy the window twice.
            if (area) area->m_hwnd = nullptr;  // gone with its parent
            break;
        case WM_ERASEBKGND:
            // Nonzero tells Windows the background is done; erasing it before each paint would
            // flicker.
            return 1;  // the paint covers the whole inner area
        case WM_PAINT:
            if (area) {
                area->paint();
                return 0;
            }
            break;
        default:
            break;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace morvane
