/*
 * Looks up newer user32 functions by name and falls back to older calls when one is absent or
 * fails. A window's density comes from the window itself if possible, otherwise from the screen.
 * The two lookups behind the window functions are kept in statics, so an absent function is
 * remembered too.
 */
#include "win32_window/dpi.h"

namespace morvane {
namespace {

// `Function` must match the export's real signature and calling convention, since the casts check
// nothing.
template <class Function>
Function user32Function(const char* name) {
    const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    return user32
               ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(user32, name)))
               : nullptr;
}

int systemDpi() {
    const HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

}  // namespace

void chooseDpiAwareness() {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    const auto perMonitorV2 = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));
    // The last error is read straight after the failed call, before another call can replace it.
    if (const auto set = user32Function<SetContext>("SetProcessDpiAwarenessContext"))
        if (set(perMonitorV2) || ::GetLastError() == ERROR_ACCESS_DENIED)
            return;  // done, or chosen already (by the manifest)
    using SetAware = BOOL(WINAPI*)();
    if (const auto set = user32Function<SetAware>("SetProcessDPIAware")) set();
}

int dpiOfWindow(HWND window) {
    using GetDpi = UINT(WINAPI*)(HWND);
    static const auto get = user32Function<GetDpi>("GetDpiForWindow");
    if (window && get)
        if (const UINT dpi = get(window)) return static_cast<int>(dpi);
    return systemDpi();
}

void adjustWindowRect(RECT* rect, DWORD style, DWORD exStyle, int dpi) {
    using Adjust = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    static const auto adjust = user32Function<Adjust>("AdjustWindowRectExForDpi");
    // The older call takes no density, so its frame may not fit `dpi`.
    if (adjust && adjust(rect, style, FALSE, exStyle, static_cast<UINT>(dpi))) return;
    ::AdjustWindowRectEx(rect, style, FALSE, exStyle);
}

}  // namespace morvane
