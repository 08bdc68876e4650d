// Program entry: builds the application (handing the toolkit none of the arguments,
// which are all names), shows the window and lets its first activation run the
// start-up sequence; the status of that sequence is the exit status.

#include <QApplication>
#include <QStringList>

#include "platform/display.h"
#include "platform/error_report.h"
#include "platform/file_name.h"
#include "startup/command_line.h"
#include "startup/startup_sequence.h"
#include "window/morvane_frm.h"

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.append(morvane::nameFromBytes(QByteArray(argv[i])));
    const QString commandLine = morvane::commandLineText(arguments);

    morvane::prepareDisplay();
    int toolkitArgc = 1;
    char* toolkitArgv[] = {argv[0], nullptr};
    QApplication app(toolkitArgc, toolkitArgv);

    if (morvane::parseCommandLine(commandLine).idle && morvane::headlessByDefault()) {
        // No display and nothing to convert: there would be no window to close.
        morvane::reportNote(morvane::usageText());
        return morvane::ExitFailed;
    }

    morvane::morvane_frm form;
    QObject::connect(&form, &morvane::morvane_frm::firstActivated, &form, [&form, &commandLine] {
        if (const auto status = morvane::runStartupSequence(form, commandLine)) {
            form.hide();
            QCoreApplication::exit(*status);
        }
    });
    form.show();
    return app.exec();
}
