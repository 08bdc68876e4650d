#include "platform/file_search.h"

#include <sys/stat.h>

#include <QFile>

namespace morvane {

QString findFile(const QString& name) {
    if (name.isEmpty()) return {};
    struct stat st {};
    if (::stat(QFile::encodeName(name).constData(), &st) != 0) return {};
    return S_ISREG(st.st_mode) ? name : QString();
}

}  // namespace morvane
