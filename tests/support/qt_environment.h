#pragma once

// One QApplication for a whole test program: it lives from before the first test to
// after the last one, and is gone before static destruction (the xcb platform cannot
// be torn down after that). Include this header in exactly one file of the program.

#include <functional>
#include <memory>

#include <QApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace morvane::test {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_app = std::make_unique<QApplication>(m_argc, m_argv); }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[8] = "morvane";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] inline ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Handles events for about `ms` milliseconds, and at least once.
inline void processEventsFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    do QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (timer.elapsed() < ms);
}

// Handles events until `condition` holds (true) or `timeoutMs` have passed (false).
inline bool processEventsUntil(const std::function<bool()>& condition, int timeoutMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (condition()) return true;
        if (timer.elapsed() >= timeoutMs) return false;
    }
}

}  // namespace morvane::test
