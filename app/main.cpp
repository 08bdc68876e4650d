// Program entry. A run that shows no window converts at once, without loading the
// window toolkit; every other run (a display, no names, a picture only the toolkit
// reads) is handed over to the window module. On Windows the window is linked in
// (win32_window/), and the program leaves a console that is its own (started from the
// desktop), so that no console window stays open beside it.

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/report.h"
#include "core/pictures/readers/picture_loader.h"
#include "core/platform/platform.h"
#include "core/startup/command_line.h"
#include "core/startup/headless_run.h"
#include "core/startup/startup_sequence.h"

#ifdef _WIN32
#if MORVANE_WIN32_WINDOW
#include "win32_window/win32_window.h"
#endif
#else
#include "app/window_module.h"
#endif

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

#ifdef _WIN32

// There is no toolkit to read other formats: a picture none of the core's readers takes
// is no picture.
morvane::Picture noForeignReader(int /*fd*/, const std::string& name) {
    throw morvane::fileError(name, "not a picture");
}

int run(int argc, char** argv) {
    morvane::platform::leaveOwnConsole();
    // One text: the options that lead it are split off, the names cut from the rest.
    std::vector<std::string> arguments = morvane::platform::programArguments(argc, argv);
    if (arguments.size() == 1) arguments = morvane::argumentsOfText(arguments[0]);
    if (answeredQuestion(arguments)) return std::fflush(stdout) == 0 ? 0 : 1;
    morvane::setForeignReader(noForeignReader);
#if MORVANE_WIN32_WINDOW
    if (!morvane::noWindowWillBeShown(arguments)) return morvane::runWin32Window(arguments);
#endif
    // No desktop to show a window on (or a build without the window): a run that
    // converts goes on without one; there is nothing to stay idle on.
    if (morvane::parseCommandLine(morvane::commandLineText(arguments)).idle) {
        morvane::ErrorReport::writeLine(morvane::usageText());
        return morvane::ExitFailed;
    }
    return morvane::runWithoutWindow(arguments);
}

#else

int run(int argc, char** argv) {
    const std::vector<std::string> arguments = morvane::platform::programArguments(argc, argv);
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

#endif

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
