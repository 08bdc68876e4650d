#include "app/window_module.h"

#include <climits>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

#include "core/base/report.h"

namespace morvane {
namespace {

// The folder of the running program, with its trailing slash.
std::string programFolder() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "./";
    const std::string exe(path, static_cast<std::size_t>(n));
    return exe.substr(0, exe.find_last_of('/') + 1);
}

}  // namespace

int runWindowModule(int argc, char** argv) {
    const std::string folder = programFolder();
    const std::string candidates[] = {folder + MORVANE_WINDOW_MODULE_NAME,
                                      folder + MORVANE_WINDOW_MODULE_FROM_BIN};
    std::string why;
    for (const std::string& path : candidates) {
        if (::access(path.c_str(), F_OK) != 0) continue;
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            why = ::dlerror();
            break;
        }
        using Entry = int (*)(int, char**);
        if (auto entry = reinterpret_cast<Entry>(::dlsym(module, "morvane_window_main")))
            return entry(argc, argv);
        why = path + ": no entry point morvane_window_main";
        break;
    }
    if (why.empty()) why = candidates[1] + ": no such file";
    ErrorReport::writeLine("cannot load the window module: " + why);
    return 1;
}

}  // namespace morvane
