#include "app/window_module.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

#include "core/base/error.h"
#include "core/base/report.h"
#include "core/pictures/readers/picture_loader.h"
#include "core/startup/command_line.h"
#include "core/startup/headless_run.h"

namespace morvane {
namespace {

using Entry = int (*)(int, char**);

// The folder of the running program, with its trailing slash.
std::string programFolder() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "./";
    const std::string exe(path, static_cast<std::size_t>(n));
    return exe.substr(0, exe.find_last_of('/') + 1);
}

// The version a module gives, as far as it is text: at most 32 bytes.
std::string versionText(const char* version) {
    const auto* end = static_cast<const char*>(std::memchr(version, '\0', 33));
    if (!end) return "(unreadable)";
    return displayName(std::string_view(version, static_cast<std::size_t>(end - version)));
}

// The entry of the module beside the program or where the package installs it, when it
// loads and is of the program's own version; otherwise nullptr, with *why set.
Entry loadModule(std::string* why) {
    const std::string folder = programFolder();
    const std::string candidates[] = {folder + MORVANE_WINDOW_MODULE_NAME,
                                      folder + MORVANE_WINDOW_MODULE_FROM_BIN};
    for (const std::string& path : candidates) {
        if (::access(path.c_str(), F_OK) != 0) continue;
        const std::string name = displayName(path);
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            // The loader names the module only when the fault is in the module itself,
            // not in a library it needs (Qt missing, say).
            const char* said = ::dlerror();
            const std::string error = said ? said : "cannot be loaded";
            *why = error.starts_with(path + ":") ? error : name + ": " + error;
            return nullptr;
        }
        const auto* version = static_cast<const char*>(::dlsym(module, "morvane_window_version"));
        if (!version) {
            *why = name + ": no version, not " MORVANE_VERSION;
            return nullptr;
        }
        if (std::strncmp(version, MORVANE_VERSION, sizeof MORVANE_VERSION) != 0) {
            *why = name + ": version " + versionText(version) + ", not " MORVANE_VERSION;
            return nullptr;
        }
        if (auto entry = reinterpret_cast<Entry>(::dlsym(module, "morvane_window_main")))
            return entry;
        *why = name + ": no entry point morvane_window_main";
        return nullptr;
    }
    *why = displayName(candidates[1]) + ": no such file";
    return nullptr;
}

// True when the core can do the run alone: it converts (or refuses) what the command
// line gives, and the picture is one the core's readers take or refuse themselves. Not
// so for the idle window, nor for a picture only the toolkit reads; telling which the
// picture is reads it once more than the run does.
bool coreCanRun(const std::vector<std::string>& arguments) {
    if (!argumentError(arguments).empty()) return true;
    const CommandLine cut = parseCommandLine(commandLineText(arguments));
    if (cut.idle) return false;
    if (!cut.complete()) return true;
    try {
        LoadPicture(cut.names[0]);
    } catch (const ForeignFormat&) {
        return false;
    } catch (...) {
        // The run refuses it in its own words.
    }
    return true;
}

}  // namespace

int runWindowModule(int argc, char** argv) {
    std::string why;
    if (const Entry entry = loadModule(&why)) return entry(argc, argv);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::string cannot = "cannot load the window module: " + why;
    if (!coreCanRun(arguments)) {
        ErrorReport::writeLine(cannot);
        return 1;
    }
    ErrorReport::writeLine(cannot + "; converting without a window");
    try {
        return runWithoutWindow(arguments);
    } catch (const ForeignFormat&) {
        // The picture changed since it was looked at; still nothing is written.
        ErrorReport::writeLine(cannot);
        return 1;
    }
}

}  // namespace morvane
