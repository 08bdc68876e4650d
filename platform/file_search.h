#pragma once

// The directory search of the start-up sequence.

#include <QString>

namespace morvane {

// Returns `name` when it names an existing regular file (symbolic links followed; no
// wildcard expansion; a directory does not count), otherwise an empty text.
QString findFile(const QString& name);

}  // namespace morvane
