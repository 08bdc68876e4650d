// The progress line on a clock the test sets: nothing for the run's first 300 ms, then
// at most one line every 100 ms, counted from the last one shown, each written whole;
// erased at the end only when one was shown.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/startup/terminal_progress.h"

namespace {

enum class Call { Started, RowDone, Ended };

struct Step {
    Call call;
    std::int64_t at;  // the clock's reading during the call
    int rows;         // started: the rows to read; rowDone: the rows done
    std::string written;
};

struct ProgressRun {
    const char* name;
    std::vector<Step> steps;
};

const std::string kErase = "\r\033[K";

TEST(TerminalProgress, ShowsRewritesAndErasesTheLineOnTime) {
    const ProgressRun runs[] = {
        {"a run shorter than the delay shows nothing",
         {
             {Call::Started, 1000, 100, ""},
             {Call::RowDone, 1000, 1, ""},
             {Call::RowDone, 1150, 50, ""},
             {Call::RowDone, 1299, 100, ""},
             {Call::Ended, 1299, 0, ""},
         }},
        {"a long run",
         {
             {Call::Started, 5000, 1000, ""},
             {Call::RowDone, 5010, 1, ""},
             {Call::RowDone, 5299, 59, ""},
             // 300 ms for 60 rows: 940 rows are 4.7 s more, shown as 5.
             {Call::RowDone, 5300, 60, "\rmorvane: 6% (60 of 1000 rows), about 5 s left\033[K"},
             {Call::RowDone, 5301, 61, ""},
             {Call::RowDone, 5399, 79, ""},
             {Call::RowDone, 5400, 80, "\rmorvane: 8% (80 of 1000 rows), about 5 s left\033[K"},
             {Call::RowDone, 5530, 100, "\rmorvane: 10% (100 of 1000 rows), about 5 s left\033[K"},
             // The next line is due 100 ms after the last one shown, not after 5500.
             {Call::RowDone, 5629, 101, ""},
             {Call::RowDone, 5630, 102, "\rmorvane: 10% (102 of 1000 rows), about 6 s left\033[K"},
             // 5 ms left still shows as a second.
             {Call::RowDone, 9999, 999, "\rmorvane: 99% (999 of 1000 rows), about 1 s left\033[K"},
             {Call::RowDone, 10098, 1000, ""},
             {Call::Ended, 10100, 0, kErase},
             {Call::Ended, 10100, 0, ""},
         }},
        {"rows slower than the delay, then a second run on the same line",
         {
             {Call::Started, 0, 3, ""},
             {Call::RowDone, 2000, 1, "\rmorvane: 33% (1 of 3 rows), about 4 s left\033[K"},
             {Call::RowDone, 2050, 2, ""},
             {Call::RowDone, 4000, 3, "\rmorvane: 100% (3 of 3 rows), about 0 s left\033[K"},
             {Call::Ended, 4000, 0, kErase},
             // A new run waits its own delay, and has nothing to erase.
             {Call::Started, 5000, 10, ""},
             {Call::RowDone, 5299, 9, ""},
             {Call::Ended, 5299, 0, ""},
         }},
        {"a run that ends early erases its line",
         {
             {Call::Started, 100, 40000, ""},
             {Call::RowDone, 700, 4000,
              "\rmorvane: 10% (4000 of 40000 rows), about 6 s left\033[K"},
             {Call::RowDone, 750, 4001, ""},
             {Call::Ended, 750, 0, kErase},
         }},
    };
    for (const ProgressRun& run : runs) {
        SCOPED_TRACE(run.name);
        std::int64_t now = 0;
        morvane::TerminalProgress progress([&now] { return now; });
        for (const Step& step : run.steps) {
            SCOPED_TRACE(testing::Message() << "at " << step.at << ", " << step.rows << " rows");
            now = step.at;
            // The line goes to standard error (descriptor 2), captured for each call.
            testing::internal::CaptureStderr();
            switch (step.call) {
                case Call::Started:
                    progress.started(step.rows);
                    break;
                case Call::RowDone:
                    progress.rowDone(step.rows);
                    break;
                case Call::Ended:
                    progress.ended();
                    break;
            }
            EXPECT_EQ(testing::internal::GetCapturedStderr(), step.written);
        }
    }
}

}  // namespace
