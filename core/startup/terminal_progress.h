#pragma once

// The progress of a run without a window, for a person at a terminal: one line on
// standard error, rewritten at most ten times a second once the run has taken a
// moment ("morvane: 42% (1680 of 4000 rows), about 3 s left"), and erased when the run
// ends, unless SIGINT (Ctrl-C) ended it: the line and the terminal's ^C then stay.
// Used only when standard error is a terminal (on Windows a console, in its
// virtual-terminal mode).

#include <cstdint>
#include <functional>

#include "core/conversion/convert_bitmap.h"

namespace morvane {

// Milliseconds on a clock that never goes back; only differences count.
using MillisecondClock = std::function<std::int64_t()>;

// The system's coarse monotonic clock (POSIX: read from memory without a system call).
std::int64_t coarseMonotonicMs();

class TerminalProgress final : public RunProgress {
public:
    explicit TerminalProgress(MillisecondClock clock);

    void started(int rows) override;
    void rowDone(int rowsDone) override;
    void ended() override;

private:
    void show(int rowsDone, std::int64_t now);

    MillisecondClock m_clock;
    int m_rows = 0;
    std::int64_t m_start = 0;     // when the run started, on m_clock
    std::int64_t m_nextShow = 0;  // no line before this time
    bool m_shown = false;
};

}  // namespace morvane
