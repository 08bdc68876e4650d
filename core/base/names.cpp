#include "core/base/names.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace morvane {
namespace {

bool sameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder part of a name ("." for none) and its last part.
struct NameParts {
    std::string folder;
    std::string entry;
};
NameParts splitName(const std::string& name) {
    const auto slash = name.find_last_of('/');
    if (slash == std::string::npos) return {std::string(1, '.'), name};
    return {name.substr(0, slash == 0 ? 1 : slash), name.substr(slash + 1)};
}

}  // namespace

bool findFile(const std::string& name, std::string* reason) {
    struct stat st {};
    if (name.empty() || ::stat(name.c_str(), &st) != 0) {
        if (reason) *reason = std::strerror(name.empty() ? ENOENT : errno);
        return false;
    }
    if (S_ISREG(st.st_mode)) return true;
    if (reason) *reason = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    return false;
}

bool sameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat sa {
    }, sb{};
    const bool hasA = ::stat(a.c_str(), &sa) == 0;
    const bool hasB = ::stat(b.c_str(), &sb) == 0;
    if (hasA && hasB) return sameInode(sa, sb);
    if (hasA || hasB) return false;
    // Neither exists yet: one entry of one folder ("./x" and "x") is one file to be.
    const NameParts pa = splitName(a), pb = splitName(b);
    struct stat fa {
    }, fb{};
    return !pa.entry.empty() && pa.entry == pb.entry && ::stat(pa.folder.c_str(), &fa) == 0 &&
           ::stat(pb.folder.c_str(), &fb) == 0 && sameInode(fa, fb);
}

bool isFileNamed(int fd, const std::string& name) {
    struct stat mine {
    }, theirs{};
    if (::fstat(fd, &mine) != 0 || ::stat(name.c_str(), &theirs) != 0) return false;
    return sameInode(mine, theirs);
}

}  // namespace morvane
