#include "core/base/report.h"

#include "core/base/error.h"
#include "core/platform/platform.h"

namespace morvane {

void ErrorReport::writeLine(std::string_view message) {
    std::string line = "morvane: ";
    // Names are escaped where messages are made (displayName); what still holds a
    // control character (a library's text, an argument quoted whole) is escaped here.
    line.append(escapeControls(message));
    line.push_back('\n');
    writeRaw(line);
}

void ErrorReport::writeRaw(std::string_view text) { platform::writeStandardError(text); }

}  // namespace morvane
