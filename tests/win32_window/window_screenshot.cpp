// window_screenshot OUTPUT.bmp: the window in the middle of a run, as the screen shows
// it. A generated grey height map of 430 × 1000 pixels is converted in a folder of its
// own; when 40% of its rows are done, the picture areas' changes are painted at once,
// the window's client area is captured from the screen into OUTPUT (a 24-bit BMP), and what
// the screen shows is checked against the window's models: the preview's pixels above
// the band of finished rows, the progress line, the strip bar at its corner and the
// face around it. Exits 0 when all is as it should be, 1 otherwise (naming the pixel).

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "core/base/events.h"
#include "core/conversion/convert_bitmap.h"
#include "core/startup/startup_sequence.h"
#include "win32_window/dpi.h"
#include "win32_window/error_report.h"
#include "win32_window/form_layout.h"
#include "win32_window/morvane_frm.h"

namespace {

using namespace morvane;

constexpr int kWidth = 430, kHeight = 1000;  // rows of 100, 100, 100, 100 and 30

// Lays the value out least significant byte first, whatever the host's order: 54 becomes the bytes
// 36 00 00 00 in hex. The braces build the string from four characters, so zero bytes stay in it
// instead of ending it.
std::string le32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}

// A 24-bit BMP of w × h pixels from 0x00RRGGBB pixels given top row first.
void writeBmp(const std::string& name, int w, int h, const std::vector<std::uint32_t>& pixels) {
    // BMP rows are padded to a multiple of four bytes. For w = 430 the 1290 colour bytes become
    // (1290 + 3) / 4 * 4 = 1292, so two zero bytes end each row.
    const int stride = (3 * w + 3) / 4 * 4;
    // Two letters and thirteen 32-bit values make the 54 bytes given as the pixel offset; adding
    // or dropping a field means changing both 54s. The term 1 | (24 << 16) packs two 16-bit
    // fields, one plane and 24 bits per pixel.
    std::string bytes = "BM" + le32(static_cast<std::uint32_t>(54 + stride * h)) + le32(0) +
                        le32(54) + le32(40) + le32(static_cast<std::uint32_t>(w)) +
                        le32(static_cast<std::uint32_t>(h)) + le32(1 | (24 << 16)) + le32(0) +
                        le32(static_cast<std::uint32_t>(stride * h)) + le32(2835) + le32(2835) +
                        le32(0) + le32(0);
    for (int y = h - 1; y >= 0; --y) {  // bottom row first
        std::string row(static_cast<std::size_t>(stride), '\0');
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = pixels[static_cast<std::size_t>(y * w + x)];
            // The file wants blue, green, red, which is the order of 0x00RRGGBB from its low byte
            // up.
            row[static_cast<std::size_t>(3 * x)] = static_cast<char>(p);
            row[static_cast<std::size_t>(3 * x + 1)] = static_cast<char>(p >> 8);
            row[static_cast<std::size_t>(3 * x + 2)] = static_cast<char>(p >> 16);
        }
        bytes += row;
    }
    // Binary mode matters: in text mode Windows would put a carriage return before each pixel byte
    // that equals 0x0a.
    std::ofstream(name, std::ios::binary) << bytes;
}

// Hills across, ridges down, in greys.
std::vector<std::uint32_t> heightMap() {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth * kHeight));
    const double pi = std::numbers::pi;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double s = static_cast<double>(x) / kWidth, t = static_cast<double>(y) / kHeight;
            // The amplitudes add up to 0.46, so v stays within 0.04 and 0.96 and the grey within
            // about 10 and 244. The clamp below only matters if the amplitudes are raised.
            const double v = 0.5 +
                             0.22 * std::sin(2 * pi * (3 * s + 0.6 * std::sin(2 * pi * 2 * t))) *
                                 std::cos(2 * pi * 3 * t) +
                             0.16 * std::sin(2 * pi * (5 * s + 4 * t)) +
                             0.08 * std::cos(2 * pi * 11 * s * t);
            const auto g = static_cast<std::uint32_t>(std::clamp(255.0 * v, 0.0, 255.0));
            pixels[static_cast<std::size_t>(y * kWidth + x)] = g << 16 | g << 8 | g;
        }
    return pixels;
}

// The client area of `window` as the screen shows it, 0x00RRGGBB top row first.
std::vector<std::uint32_t> capture(HWND window, int* width, int* height) {
    RECT client{};
    ::GetClientRect(window, &client);
    // The copy reads from the whole screen's device context, so the client corner is needed in
    // screen coordinates.
    POINT origin{0, 0};
    ::ClientToScreen(window, &origin);
    const int w = client.right, h = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    // A negative height makes the bitmap top-down, so the pixel at (x, y) is at index y * w + x.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    // With 32 bits per pixel rows need no padding, and the bits can be read as one run of w * h
    // integers.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HDC screen = ::GetDC(nullptr);
    const HDC memory = ::CreateCompatibleDC(screen);
    const HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The previous bitmap is kept so that it can be selected back; a bitmap still selected into a
    // device context can't be deleted.
    const HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY);
    ::GdiFlush();
    // GDI may batch drawing calls, so the bits are read only after the flush.
    const auto* p = static_cast<const std::uint32_t*>(bits);
    // The bitmap owns the memory behind bits, so the pixels are copied out before it is deleted.
    std::vector<std::uint32_t> pixels(p, p + static_cast<std::ptrdiff_t>(w) * h);
    // The top byte carries no colour; clearing it lets pixels be compared directly with
    // fromColour's results.
    for (std::uint32_t& pixel : pixels) pixel &= 0xffffff;
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    *width = w;
    *height = h;
    return pixels;
}

// Swaps the red and blue bytes, since a Colour has red lowest and the captured pixels have blue
// lowest: 0x010000 becomes 0x000001, the value expected of the progress line.
std::uint32_t fromColour(Colour c) {
    const auto u = static_cast<std::uint32_t>(c);
    return (u & 0xff) << 16 | (u & 0xff00) | (u >> 16 & 0xff);
}

class Capture final : public RunProgress {
public:
    Capture(morvane_frm& frm, std::string out) : m_frm(frm), m_out(std::move(out)) {}
    void started(int rows) override { m_rows = rows; }
    void rowDone(int rowsDone) override {
        // For 1000 rows this lets only the call with 400 through, so the capture is taken in the
        // middle of the conversion, while the run waits for this call to return.
        if (rowsDone != m_rows * 2 / 5) return;
        m_done = rowsDone;
        // The capture reads the screen itself, so both areas are brought up to date first, and
        // RedrawWindow then has pending paints of the window and its children handled before it
        // returns.
        m_frm.Picture1.sync(true);
        m_frm.Picture2.sync(true);
        ::RedrawWindow(m_frm.hwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        m_pixels = capture(m_frm.hwnd(), &m_width, &m_height);
        // The picture is written before the check, so it is there to look at when a pixel differs.
        writeBmp(m_out, m_width, m_height, m_pixels);
        check();
    }
    void ended() override {}

    int failures() const { return m_failures; }
    bool captured() const { return m_done > 0; }

private:
    std::uint32_t shown(int clientX, int clientY) const {
        return m_pixels[static_cast<std::size_t>(clientY * m_width + clientX)];
    }
    // A mismatch is counted and the check goes on, so one run reports every differing pixel it
    // samples.
    void expect(int x, int y, std::uint32_t colour, const char* what) {
        if (shown(x, y) == colour) return;
        std::fprintf(stderr, "window_screenshot: %s: client pixel (%d, %d) is %06x, not %06x\n",
                     what, x, y, shown(x, y), colour);
        ++m_failures;
    }
    void check() {
        const layout::Area& preview = layout::kPicture1;
        const int inner = preview.box.left + preview.border, top = preview.box.top + preview.border;
        // The last progress line: row y's, at ScaleHeight * y / H.
        const int y = m_rows - m_done;
        // With 400 of 1000 rows done, y is 600 and 217.0 * 600 / 1000 = 130.2, cut to pixel row
        // 130. The band grows upwards from the bottom.
        const auto line = static_cast<int>(217.0 * y / m_rows);
        // Steps of 43 from 1 reach exactly 216, so both ends of the line are sampled.
        for (int x = 1; x <= 216; x += 43) expect(inner + x, top + line, 0x000001, "progress line");
        // Above the band, the preview shows its picture.
        for (int py = 0; py < line; py += 17)
            for (int px = 0; px < 217; px += 31)
                expect(inner + px, top + py,
                       fromColour(
                           m_frm.Picture1.Point(static_cast<float>(px), static_cast<float>(py))),
                       "preview");
        // The strip: a bar of the segment's width, one pixel high, at its corner.
        const layout::Box& strip = layout::kPicture2.box;
        const int bar = m_frm.Picture2.outerWidth();
        if (m_width != 465 || m_height != 249) {
            std::fprintf(stderr, "window_screenshot: the client area is %d × %d\n", m_width,
                         m_height);
            ++m_failures;
            return;
        }
        // The last segment of a 430-pixel row is 430 % 100 = 30 pixels wide.
        if (bar != kWidth % 100 || m_frm.Picture2.outerHeight() != 1) {
            std::fprintf(stderr, "window_screenshot: the strip is %d × %d\n", bar,
                         m_frm.Picture2.outerHeight());
            ++m_failures;
        }
        for (int x = 0; x < bar; ++x)
            expect(strip.left + x, strip.top,
                   fromColour(m_frm.Picture2.Point(static_cast<float>(x), 0)), "strip");
        // GetSysColor also gives red in the low byte, so the same conversion applies.
        const auto face = fromColour(static_cast<Colour>(::GetSysColor(COLOR_BTNFACE)));
        expect(strip.left, strip.top + 1, face, "below the strip");
        expect(strip.left + 150, strip.top + 100, face, "where the strip was");
    }

    morvane_frm& m_frm;
    std::string m_out;
    int m_rows = 0, m_done = 0, m_failures = 0;
    std::vector<std::uint32_t> m_pixels;
    int m_width = 0, m_height = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: window_screenshot OUTPUT.bmp\n", stderr);
        return 2;
    }
    // Made absolute before the current folder changes; a relative OUTPUT would otherwise land in
    // the temporary folder and be removed with it.
    const std::string out = std::filesystem::absolute(argv[1]).string();
    // The process id keeps runs at the same time in separate folders.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("morvane-screenshot-" + std::to_string(::GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    writeBmp("terrain.bmp", kWidth, kHeight, heightMap());

    // Windows expects the DPI awareness to be settled before the first window is created.
    chooseDpiAwareness();
    int status = 1;
    bool captured = false;
    int failures = 0;
    {
        morvane_frm frm;
        if (!frm.create()) {
            std::fputs("window_screenshot: no window can be made here (no display?)\n", stderr);
            return 1;
        }
        Win32Form form(frm);
        MessageBoxReport report(frm.hwnd());
        FormEventPump pump(frm);
        Capture capture(frm, out);
        setEventPump(&pump);
        setRunProgress(&capture);
        frm.show();
        MSG message;
        // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (message.message == morvane_frm::kStartMessage) {
                // The whole conversion runs inside this call, and the capture happens during it
                // through rowDone. A result without a value becomes -1.
                status = runStartupSequence(form, {"terrain.bmp terrain.csv terrain.inc"}, report)
                             .value_or(-1);
                break;
            }
            dispatchMessage(frm, message);
        }
        // Both pointers refer to locals of this block, so they are cleared before those are
        // destroyed.
        setRunProgress(nullptr);
        setEventPump(nullptr);
        // The results are copied out because the Capture object ends with the block.
        captured = capture.captured();
        failures = capture.failures();
    }
    // Windows won't remove a folder that is a process's current one, so it is left first.
    std::filesystem::current_path(folder.parent_path());
    // With an error code remove_all reports failure without throwing, so leftover files don't
    // change the result.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (status != ExitConverted || !captured) {
        std::fprintf(stderr, "window_screenshot: the run ended with status %d%s\n", status,
                     captured ? "" : " before the capture");
        return 1;
    }
    std::printf("window_screenshot: wrote %s\n", out.c_str());
    return failures == 0 ? 0 : 1;
}
