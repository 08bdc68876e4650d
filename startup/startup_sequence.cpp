/*
 * Turns the command line into one conversion and an exit status. The cut names go through the
 * form's text fields and are read back from there. Only after the names are complete and the image
 * is found does the form enter its running state, which the normal path and each handler leave
 * before returning.
 */
#include "startup/startup_sequence.h"

#include "conversion/convert_bitmap.h"
#include "platform/error.h"
#include "platform/error_report.h"
#include "platform/file_search.h"
#include "startup/command_line.h"
#include "window/morvane_frm.h"

namespace morvane {

QString usageText() {
    return QStringLiteral("usage: morvane IMAGE VALUES INCLUDE (no display: nothing to show without names)");
}

std::optional<int> runStartupSequence(morvane_frm& form, const QString& commandLine) {
    const CommandLine cut = parseCommandLine(commandLine);
    if (cut.idle) return std::nullopt;

    QLineEdit* const fields[3] = {form.BmpName, form.CsvName, form.IncName};
    // The cut yields at most three names, so the index stays inside the array; "a b" still fills
    // two fields before the error.
    for (qsizetype i = 0; i < cut.names.size(); ++i) fields[i]->setText(cut.names[i]);
    if (!cut.complete()) {
        reportError(QStringLiteral("invalid argument: expected three names separated by spaces "
                                   "(IMAGE VALUES INCLUDE), found %1")
                        .arg(cut.names.size()),
                    &form);
        return ExitFailed;
    }

    // The names used from here on are what the fields hold.
    const QString bmpName = form.BmpName->text();
    const QString csvName = form.CsvName->text();
    const QString incName = form.IncName->text();
    // Returning here means ConvertBitmap is not called, so a missing image ends the sequence
    // before a conversion starts.
    if (findFile(bmpName).isEmpty()) return ExitImageMissing;

    form.setRunning(true);
    try {
        ConvertBitmap(bmpName, csvName, incName, *form.Picture1, form.PictureClip1, *form.Picture2);
    } catch (const Error& error) {
        // Cleared before the report, so the form is not marked as running meanwhile.
        form.setRunning(false);
        reportError(error.message(), &form);
        return ExitFailed;
    } catch (const Cancelled&) {
        form.setRunning(false);
        reportNote(QStringLiteral("conversion cancelled: %1 and %2 are incomplete")
                       .arg(displayName(incName), displayName(csvName)));
        return ExitCancelled;
    } catch (const std::bad_alloc&) {
        form.setRunning(false);
        reportError(QStringLiteral("%1: out of memory").arg(displayName(bmpName)), &form);
        return ExitFailed;
    }
    form.setRunning(false);
    return ExitConverted;
}

}  // namespace morvane
