#include "core/startup/terminal_progress.h"

#include <csignal>
#include <string>
#include <utility>

#include "core/base/events.h"
#include "core/base/report.h"
#include "core/platform/platform.h"

namespace morvane {
namespace {

constexpr std::int64_t kFirstShowMs = 300;  // quick runs never show a line
constexpr std::int64_t kIntervalMs = 100;

}  // namespace

std::int64_t coarseMonotonicMs() { return platform::monotonicMs(); }

TerminalProgress::TerminalProgress(MillisecondClock clock) : m_clock(std::move(clock)) {}

void TerminalProgress::started(int rows) {
    m_rows = rows;
    m_start = m_clock();
    m_nextShow = m_start + kFirstShowMs;
    m_shown = false;
}

void TerminalProgress::rowDone(int rowsDone) {
    if (pendingSignal()) return;  // the run stops at this row: the line stays as it is
    const std::int64_t now = m_clock();
    if (now < m_nextShow) return;
    m_nextShow = now + kIntervalMs;
    show(rowsDone, now);
}

void TerminalProgress::show(int rowsDone, std::int64_t now) {
    const std::int64_t elapsed = now - m_start;
    const std::int64_t left = rowsDone > 0 ? elapsed * (m_rows - rowsDone) / rowsDone : 0;
    // The line is rewritten in place: carriage return, the text, erase to its end.
    const std::int64_t percent = static_cast<std::int64_t>(rowsDone) * 100 / m_rows;
    ErrorReport::writeRaw("\rmorvane: " + std::to_string(percent) + "% (" +
                          std::to_string(rowsDone) + " of " + std::to_string(m_rows) +
                          " rows), about " + std::to_string((left + 999) / 1000) + " s left\033[K");
    m_shown = true;
}

void TerminalProgress::ended() {
    // After Ctrl-C the line stays, with the terminal's ^C, for the report to follow it.
    if (m_shown && pendingSignal() != SIGINT) ErrorReport::writeRaw("\r\033[K");
    m_shown = false;
}

}  // namespace morvane
