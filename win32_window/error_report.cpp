/*
 * Picks the channel anew for each message: an open standard error gets the line, otherwise the
 * call blocks until the box is closed.
 */
#include "win32_window/error_report.h"

#include "core/platform/platform.h"
#include "win32_window/field_text.h"
#include "win32_window/form_layout.h"

namespace morvane {

void MessageBoxReport::error(const std::string& message) {
    if (platform::standardErrorIsOpen()) {
        writeLine(message);
        return;
    }
    ::MessageBoxW(m_owner, wideFieldText(message).c_str(), layout::kCaption,
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace morvane
