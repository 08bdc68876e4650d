/*
 * Tests one name with a single stat call; any failure, even a permission error, counts as not
 * found.
 */
#include "platform/file_search.h"

#include <sys/stat.h>

#include "platform/file_name.h"

namespace morvane {

QString findFile(const QString& name) {
    if (name.isEmpty()) return {};
    struct stat st {};
    if (::stat(nameToBytes(name).constData(), &st) != 0) return {};
    return S_ISREG(st.st_mode) ? name : QString();
}

}  // namespace morvane
