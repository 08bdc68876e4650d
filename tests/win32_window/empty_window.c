/* empty_window: the least a Win32 program with a window does, for comparing start-up
   times with the program's (measure-start.sh): registers a class, makes a window,
   shows and paints it, takes the messages waiting, destroys it and ends. */
#include <windows.h>

static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

int main(void) {
    WNDCLASSW wc = {0};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"empty_window";
    if (!RegisterClassW(&wc)) return 1;
    HWND window = CreateWindowExW(0, L"empty_window", L"empty", WS_OVERLAPPEDWINDOW, 170, 364, 481,
                                  288, NULL, NULL, wc.hInstance, NULL);
    if (!window) return 1;
    ShowWindow(window, SW_SHOWDEFAULT);
    UpdateWindow(window);
    MSG message;
    while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    DestroyWindow(window);
    return 0;
}
