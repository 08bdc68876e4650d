#include "win32_window/error_report.h"

#include "win32_window/field_text.h"
#include "win32_window/form_layout.h"

namespace morvane {

bool standardErrorPresent() {
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (!error || error == INVALID_HANDLE_VALUE) return false;
    // A handle of a console the program has left is no longer of any known kind.
    ::SetLastError(NO_ERROR);
    return ::GetFileType(error) != FILE_TYPE_UNKNOWN || ::GetLastError() == NO_ERROR;
}

void MessageBoxReport::error(const std::string& message) {
    if (standardErrorPresent()) {
        writeLine(message);
        return;
    }
    ::MessageBoxW(m_owner, fieldTextFromName(message).c_str(), layout::kCaption,
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace morvane
