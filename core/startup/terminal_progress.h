#pragma once

// The progress of a run without a window, for a person at a terminal: one line on
// standard error, rewritten at most ten times a second once the run has taken a
// moment ("morvane: 42% (1680 of 4000 rows), about 3 s left"), and erased when the run
// ends. Used only when standard error is a terminal.

#include <cstdint>

#include "core/conversion/convert_bitmap.h"

namespace morvane {

class TerminalProgress final : public RunProgress {
public:
    void started(int rows) override;
    void rowDone(int rowsDone) override;
    void ended() override;

private:
    void show(int rowsDone, std::int64_t now);

    int m_rows = 0;
    std::int64_t m_start = 0;     // milliseconds on the monotonic clock
    std::int64_t m_nextShow = 0;  // no line before this time
    bool m_shown = false;
};

}  // namespace morvane
