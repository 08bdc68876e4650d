// Program entry. A run that shows no window converts at once, without loading the
// window toolkit; every other run (a display, no names, a picture only the toolkit
// reads) is handed over to the window module.

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/window_module.h"
#include "core/base/report.h"
#include "core/pictures/readers/picture_loader.h"
#include "core/startup/headless_run.h"

namespace {

constexpr const char* kUsage =
    "usage: morvane IMAGE VALUES INCLUDE\n"
    "       morvane --depth=16 IMAGE VALUES INCLUDE\n"
    "Converts the picture IMAGE into the value list VALUES (its size, then one sample per\n"
    "pixel, bottom row first) and the POV-Ray include file INCLUDE, which declares the\n"
    "samples as the array hf_arr. A sample is the pixel's red component, 0 to 255.\n"
    "Without a display the conversion runs without a window.\n"
    "Options come before the names; a name that begins with -- is written ./--name.\n"
    "      --depth=16  samples at full depth, 0 to 65535: 16-bit channels as stored,\n"
    "                  lower depths scaled exactly (8-bit: v * 257); elevation models\n"
    "                  (signed or floating-point samples) mapped from their least to\n"
    "                  their greatest elevation, nodata giving 0; the include file\n"
    "                  declares those elevations as hf_min and hf_max\n"
    "      --depth=8   samples 0 to 255 (the default)\n"
    "  -h, --help      show this text\n"
    "      --version   show the version\n"
    "See morvane(1).\n";

// --help, -h and --version, each only as the one argument.
bool answeredQuestion(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) return false;
    if (arguments[0] == "--help" || arguments[0] == "-h") {
        std::fputs(kUsage, stdout);
        return true;
    }
    if (arguments[0] == "--version") {
        std::fputs("morvane " MORVANE_VERSION "\n", stdout);
        return true;
    }
    return false;
}

int run(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (answeredQuestion(arguments)) return std::fflush(stdout) == 0 ? 0 : 1;
    if (morvane::noWindowWillBeShown(arguments)) {
        try {
            return morvane::runWithoutWindow(arguments);
        } catch (const morvane::ForeignFormat&) {
            // Nothing is written yet: the toolkit's image plugins read it, still
            // without a window.
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
    }
    return morvane::runWindowModule(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Where the sequence could not report it (before it starts, or while it
        // reports): written without allocating.
        morvane::ErrorReport::writeRaw("morvane: out of memory\n");
        return 1;
    }
}
