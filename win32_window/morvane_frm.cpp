#include "win32_window/morvane_frm.h"

#include "core/conversion/convert_bitmap.h"
#include "core/platform/platform.h"
#include "core/startup/startup_sequence.h"
#include "win32_window/dpi.h"
#include "win32_window/field_text.h"
#include "win32_window/form_layout.h"

namespace morvane {
namespace {

// A fixed frame with a caption, a window menu and a minimise button: the window handles
// no resizing.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr UINT_PTR kActivationTimer = 1;

// The client area's place and size at `dpi`, as a frame rectangle.
RECT frameRect(int dpi) {
    const layout::Box& c = layout::kClient;
    RECT rect{scaled(c.left, dpi), scaled(c.top, dpi), scaled(c.left, dpi) + scaled(c.width, dpi),
              scaled(c.top, dpi) + scaled(c.height, dpi)};
    adjustWindowRect(&rect, kStyle, 0, dpi);
    return rect;
}

HWND makeField(HWND parent, const layout::Field& field, int id, int dpi) {
    const layout::Box& b = field.box;
    return ::CreateWindowExW(
        WS_EX_CLIENTEDGE, L"EDIT", field.initialText,
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, scaled(b.left, dpi),
        scaled(b.top, dpi), scaled(b.width, dpi), scaled(b.height, dpi), parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
}

void placeField(HWND edit, const layout::Field& field, int dpi, HFONT font) {
    const layout::Box& b = field.box;
    ::SetWindowPos(edit, nullptr, scaled(b.left, dpi), scaled(b.top, dpi), scaled(b.width, dpi),
                   scaled(b.height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
    ::SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

HFONT fieldFont(int dpi) {
    return ::CreateFontW(-MulDiv(layout::kFieldFontPoints, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE,
                         FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                         DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, layout::kFieldFont);
}

}  // namespace

morvane_frm::morvane_frm()
    : Picture1(layout::kPicture1, false), Picture2(layout::kPicture2, true) {}

morvane_frm::~morvane_frm() {
    if (m_hwnd) {
        ::SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
        ::DestroyWindow(m_hwnd);  // and its controls with it
    }
    if (m_font) ::DeleteObject(m_font);
}

bool morvane_frm::create() {
    // A service's window station is not visible: a window there could never be closed.
    if (!platform::windowCanBeShown()) return false;
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &morvane_frm::windowProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
        wc.lpszClassName = layout::kWindowClass;
        return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    if (!registered) return false;
    m_dpi = dpiOfWindow(nullptr);
    RECT frame = frameRect(m_dpi);
    if (!::CreateWindowExW(0, layout::kWindowClass, layout::kCaption, kStyle, frame.left, frame.top,
                           frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                           ::GetModuleHandleW(nullptr), this))
        return false;
    // On a screen of another density than the system's, the layout is for that screen.
    if (const int dpi = dpiOfWindow(m_hwnd); dpi != m_dpi) {
        m_dpi = dpi;
        frame = frameRect(dpi);
        ::SetWindowPos(m_hwnd, nullptr, frame.left, frame.top, frame.right - frame.left,
                       frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    fitClientArea();
    if (!createControls()) {
        ::DestroyWindow(m_hwnd);
        m_hwnd = nullptr;
        return false;
    }
    return true;
}

// The frame as computed for a density may differ from the one drawn (a frame that
// Windows does not scale): the client area is made its layout size by the frame's
// actual edges.
void morvane_frm::fitClientArea() {
    RECT window{}, client{};
    ::GetWindowRect(m_hwnd, &window);
    ::GetClientRect(m_hwnd, &client);
    const int width = scaled(layout::kClient.width, m_dpi);
    const int height = scaled(layout::kClient.height, m_dpi);
    if (client.right == width && client.bottom == height) return;
    ::SetWindowPos(m_hwnd, nullptr, 0, 0, window.right - window.left + width - client.right,
                   window.bottom - window.top + height - client.bottom,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Made in tab order (z-order is the order of Tab): BmpName, CsvName, Picture1,
// Picture2, IncName.
bool morvane_frm::createControls() {
    m_font = fieldFont(m_dpi);
    BmpName = makeField(m_hwnd, layout::kBmpName, layout::kIdBmpName, m_dpi);
    CsvName = makeField(m_hwnd, layout::kCsvName, layout::kIdCsvName, m_dpi);
    const bool areas = Picture1.create(m_hwnd, layout::kIdPicture1, m_dpi) &&
                       Picture2.create(m_hwnd, layout::kIdPicture2, m_dpi);
    IncName = makeField(m_hwnd, layout::kIncName, layout::kIdIncName, m_dpi);
    if (!BmpName || !CsvName || !IncName || !areas) return false;
    for (const HWND edit : {BmpName, CsvName, IncName})
        ::SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
    return true;
}

void morvane_frm::placeControls() {
    const HFONT old = m_font;
    m_font = fieldFont(m_dpi);
    placeField(BmpName, layout::kBmpName, m_dpi, m_font);
    placeField(CsvName, layout::kCsvName, m_dpi, m_font);
    placeField(IncName, layout::kIncName, m_dpi, m_font);
    if (old) ::DeleteObject(old);
    Picture1.place(m_dpi);
    Picture2.place(m_dpi);
}

void morvane_frm::show() {
    ::ShowWindow(m_hwnd, SW_SHOWDEFAULT);
    ::UpdateWindow(m_hwnd);
    if (!m_startPosted) ::SetTimer(m_hwnd, kActivationTimer, kActivationWaitMs, nullptr);
}

void morvane_frm::setRunning(bool running) {
    m_running = running;
    if (!running) {
        Picture1.sync(true);
        Picture2.sync(true);
    }
}

void morvane_frm::sync() {
    const ULONGLONG now = ::GetTickCount64();
    const bool repaint = !m_running || now - m_lastRepaint >= kFrameMs;
    Picture1.sync(repaint);
    Picture2.sync(repaint);
    if (repaint) m_lastRepaint = now;
}

// Always from the message queue, never from inside show() (Windows activates a window
// there), so that the program can end from the start-up sequence.
void morvane_frm::announceStartOnce() {
    if (m_startPosted) return;
    m_startPosted = true;
    ::KillTimer(m_hwnd, kActivationTimer);
    ::PostMessageW(m_hwnd, kStartMessage, 0, 0);
}

LRESULT CALLBACK morvane_frm::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* form = reinterpret_cast<morvane_frm*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        form = static_cast<morvane_frm*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
        form->m_hwnd = hwnd;
    }
    if (message == WM_NCDESTROY && form) {
        form->m_hwnd = nullptr;  // the controls go with it
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        form = nullptr;
    }
    return form ? form->handle(message, wParam, lParam)
                : ::DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT morvane_frm::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                m_lastFocus = ::GetFocus();
                return 0;
            }
            // Focus goes back where it was, or to the first field, as in a dialogue.
            ::SetFocus(m_lastFocus && ::IsChild(m_hwnd, m_lastFocus) ? m_lastFocus : BmpName);
            announceStartOnce();
            return 0;
        case WM_PAINT:
            // Where the window system never activates the window (focus elsewhere), the first
            // paint stands in for the activation: the window is on the screen by then.
            announceStartOnce();
            break;
        case WM_TIMER:
            if (wParam == kActivationTimer) {
                announceStartOnce();  // never painted: started minimised
                return 0;
            }
            break;
        case WM_CLOSE:
            if (m_running) {
                requestCancel();
                return 0;
            }
            ::PostQuitMessage(ExitConverted);
            return 0;
        case WM_ENDSESSION:
            // Windows ends the process once this returns: a run's files are closed first,
            // as where a display goes away.
            if (wParam && m_running) endProgramAtOnce("the session is ending");
            return 0;
        case WM_DPICHANGED: {
            m_dpi = HIWORD(wParam);
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            const RECT frame = frameRect(m_dpi);
            ::SetWindowPos(m_hwnd, nullptr, suggested->left, suggested->top,
                           frame.right - frame.left, frame.bottom - frame.top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            fitClientArea();
            placeControls();
            return 0;
        }
        default:
            break;
    }
    return ::DefWindowProcW(m_hwnd, message, wParam, lParam);
}

Win32Form::Win32Form(morvane_frm& form)
    : m_form(form),
      m_fields{EditField(form.BmpName), EditField(form.CsvName), EditField(form.IncName)} {}

void Win32Form::EditField::setText(const std::string& text) {
    ::SetWindowTextW(m_edit, wideFieldText(text).c_str());
}

std::string Win32Form::EditField::text() const {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(m_edit)) + 1, L'\0');
    const int length = ::GetWindowTextW(m_edit, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return nameOfWideFieldText(text);
}

void dispatchMessage(morvane_frm& form, MSG& message) {
    if (form.hwnd() && ::IsDialogMessageW(form.hwnd(), &message)) return;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
}

void FormEventPump::pump() {
    m_form.sync();
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            requestCancel();  // the thread is asked to end: as a close
            continue;
        }
        dispatchMessage(m_form, message);
    }
}

}  // namespace morvane
