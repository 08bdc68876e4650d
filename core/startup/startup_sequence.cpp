#include "core/startup/startup_sequence.h"

#include <csignal>
#include <new>

#include "core/base/error.h"
#include "core/base/names.h"
#include "core/conversion/convert_bitmap.h"
#include "core/platform/platform.h"
#include "core/startup/command_line.h"

namespace morvane {
namespace {

// The form is marked running for the conversion's whole length, whichever way it ends.
class RunningScope {
public:
    explicit RunningScope(Form& form) : m_form(form) { m_form.setRunning(true); }
    // A destructor must not throw: a window that cannot show the change (out of
    // memory) still ends the run.
    ~RunningScope() {
        try {
            m_form.setRunning(false);
        } catch (...) {
        }
    }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    Form& m_form;
};

}  // namespace

std::string usageText() {
    return "usage: morvane IMAGE VALUES INCLUDE (no display: nothing to show without names)";
}

namespace {

std::optional<int> runSequence(Form& form, const std::vector<std::string>& arguments,
                               ErrorReport& report) {
    if (const std::string refusal = argumentError(arguments); !refusal.empty()) {
        report.error(refusal);
        return ExitFailed;
    }
    const CommandLine cut = parseCommandLine(commandLineText(arguments));
    if (cut.idle) return std::nullopt;

    NameField* const fields[3] = {&form.BmpName(), &form.CsvName(), &form.IncName()};
    for (std::size_t i = 0; i < cut.names.size(); ++i) fields[i]->setText(cut.names[i]);
    if (!cut.complete()) {
        report.error(
            "invalid argument: expected three names separated by spaces (IMAGE VALUES INCLUDE), "
            "found " +
            std::to_string(cut.names.size()));
        return ExitFailed;
    }

    // The names used from here on are what the fields hold.
    const std::string bmpName = form.BmpName().text();
    const std::string csvName = form.CsvName().text();
    const std::string incName = form.IncName().text();
    std::string missing;
    if (!findFile(bmpName, &missing)) {
        report.note(displayName(bmpName) + ": " + missing);
        return ExitImageMissing;
    }

    // A run that no window shows needs only the samples of the picture.
    const LoadOptions loadOptions{.deep = parseOptions(arguments).deep,
                                  .colours = form.showsPictures()};
    std::string failure;
    {
        const RunningScope running(form);
        try {
            ConvertBitmap(bmpName, csvName, incName, form.Picture1(), form.PictureClip1(),
                          form.Picture2(), loadOptions);
            return ExitConverted;
        } catch (const Error& error) {
            failure = error.message();
        } catch (const Cancelled&) {
            report.note("conversion cancelled: " + displayName(incName) + " and " +
                        displayName(csvName) + " are incomplete");
            return ExitCancelled;
        } catch (const Interrupted& interrupted) {
            // A terminal shows Ctrl-C as ^C where its cursor stands: the line goes after it.
            if (interrupted.signal() == SIGINT && platform::standardErrorIsConsole())
                report.writeRaw("\n");
            report.note("conversion interrupted: " + displayName(incName) + " and " +
                        displayName(csvName) +
                        (interrupted.outputsTouched() ? " are incomplete" : " are as they were"));
            return ExitSignalBase + interrupted.signal();
        } catch (const std::bad_alloc&) {
            failure = displayName(bmpName) + ": out of memory";
        }
    }
    // The box, if any, comes after the window has stopped running.
    report.error(failure);
    return ExitFailed;
}

}  // namespace

std::optional<int> runStartupSequence(Form& form, const std::vector<std::string>& arguments,
                                      ErrorReport& report) {
    try {
        return runSequence(form, arguments, report);
    } catch (const std::bad_alloc&) {
        // Before the conversion or while reporting: no file to name.
        report.error("out of memory");
        return ExitFailed;
    }
}

}  // namespace morvane
