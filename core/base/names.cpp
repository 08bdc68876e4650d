/*
 * Answers questions about names by looking up file status, without opening the files. Identity is
 * decided by the file found, not by spelling, except that equal names match at once and names not
 * yet in use are compared by folder and entry. A failed lookup gives false and throws nothing.
 */
#include "core/base/names.h"

#include <cerrno>
#include <cstring>

#include "core/platform/platform.h"

namespace morvane {

bool findFile(const std::string& name, std::string* reason) {
    platform::FileStatus status;
    // An empty name skips the lookup, so errno would be stale; ENOENT stands in for it.
    if (name.empty() || !platform::statusNamed(name, &status)) {
        if (reason) {
            *reason = std::strerror(name.empty() ? ENOENT : errno);
            // Where names are cut from one text, quotation marks do not group: say so.
            if (platform::quotesReachNames() && name.find('"') != std::string::npos)
                *reason += " (quotation marks are part of names)";
        }
        return false;
    }
    if (status.kind == platform::FileKind::Regular) return true;
    if (reason)
        *reason = status.kind == platform::FileKind::Folder ? std::strerror(EISDIR)
                                                            : "not a regular file";
    return false;
}

bool sameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    platform::FileStatus sa, sb;
    const bool hasA = platform::statusNamed(a, &sa);
    const bool hasB = platform::statusNamed(b, &sb);
    if (hasA && hasB) return sa.sameFileAs(sb);
    // One name leads to something and the other to nothing, so they can't be one file.
    if (hasA || hasB) return false;
    // Neither exists yet: one entry of one folder ("./x" and "x") is one file to be.
    const platform::NameParts pa = platform::splitName(a), pb = platform::splitName(b);
    platform::FileStatus fa, fb;
    // Both folders must exist, since they are compared by identity: d/x and e/x match if e is a
    // link to d.
    return !pa.entry.empty() && platform::sameEntry(pa.entry, pb.entry) &&
           platform::statusNamed(pa.folder, &fa) && platform::statusNamed(pb.folder, &fb) &&
           fa.sameFileAs(fb);
}

bool isFileNamed(int fd, const std::string& name) {
    platform::FileStatus mine, theirs;
    if (!platform::statusOf(fd, &mine) || !platform::statusNamed(name, &theirs)) return false;
    return mine.sameFileAs(theirs);
}

}  // namespace morvane
