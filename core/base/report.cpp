#include "core/base/report.h"

#include <cerrno>

#include <unistd.h>

#include "core/base/error.h"

namespace morvane {

void ErrorReport::writeLine(std::string_view message) {
    std::string line = "morvane: ";
    // Names are escaped where messages are made (displayName); what still holds a
    // control character (a library's text, an argument quoted whole) is escaped here.
    line.append(escapeControls(message));
    line.push_back('\n');
    writeRaw(line);
}

void ErrorReport::writeRaw(std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace morvane
