/*
 * Joins the arguments into one text and cuts that text back into at most three names, so an
 * argument that itself contains a space is split.
 */
#include "startup/command_line.h"

namespace morvane {

QString commandLineText(const QStringList& arguments) { return arguments.join(QLatin1Char(' ')); }

CommandLine parseCommandLine(const QString& text) {
    CommandLine result;
    // Only the space counts as blank: tabs and other white space are name characters.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' ')) ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' ')) --end;
    if (begin == end) {
        result.idle = true;
        return result;
    }
    // The added space ends the last name too: "a b" becomes "a b ", which gives two names before
    // the search fails.
    QString working = text.mid(begin, end - begin) + QLatin1Char(' ');
    for (int i = 0; i < 3; ++i) {
        const qsizetype space = working.indexOf(QLatin1Char(' '));
        if (space < 0) break;
        result.names.append(working.left(space));
        working = working.mid(space + 1);
    }
    return result;
}

}  // namespace morvane
