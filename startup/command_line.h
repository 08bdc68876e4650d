#pragma once

// The command line: the program's arguments joined by single spaces, trimmed of the
// spaces at both ends, then cut at single spaces into three names (image, value list,
// include file). Only the space separates: tabs and quotes are name characters, and
// each extra space gives an empty name. Text after the third name is ignored.

#include <QString>
#include <QStringList>

namespace morvane {

struct CommandLine {
    // True when the trimmed text is empty: nothing to convert, the window stays idle.
    bool idle = false;
    // The names cut, in order (BmpName, CsvName, IncName); fewer than three when a
    // cut failed.
    QStringList names;
    // False when the text held fewer than two spaces: the cut of names.size() + 1 failed.
    bool complete() const { return names.size() == 3; }
};

// The text the platform would hand over: `arguments` (without the program's name)
// joined by single spaces.
QString commandLineText(const QStringList& arguments);

// Cuts the names from the command-line text.
CommandLine parseCommandLine(const QString& text);

}  // namespace morvane
