// The console's Ctrl-C and Ctrl-Break stop a run as SIGINT does on POSIX systems: the
// run stops (here in a write to a pipe nobody drains, which the event cuts short),
// says so in one line and ends with 128 + the event's number. Windows only; skipped
// under Wine, whose GenerateConsoleCtrlEvent reaches no other process (a Ctrl-C typed at
// the terminal Wine runs in does reach the program).

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

fs::path pathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

fs::path program() {
    std::string path = MORVANE_EXECUTABLE;
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    return pathOf(path);
}

// Waits for `condition`, checking every 10 ms for at most 60 s (a bound, not a measure).
template <class Condition>
bool waitFor(Condition condition) {
    for (int i = 0; i < 6000; ++i) {
        if (condition()) return true;
        ::Sleep(10);
    }
    return false;
}

bool underWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(ConsoleEvents, StopARunWaitingOnAPipeAfterItsRow) {
    if (underWine()) GTEST_SKIP() << "Wine sends no console event to another process";
    // The events need a console; the one the tests run in, or one of their own.
    if (!::GetConsoleWindow() && !::AllocConsole()) GTEST_SKIP() << "no console to send events on";
    // This process lets its own Ctrl-C pass.
    ::SetConsoleCtrlHandler(nullptr, TRUE);
    const struct {
        const char* what;
        DWORD event;
        DWORD status;
    } cases[] = {{"Ctrl-C", CTRL_C_EVENT, 128 + 2}, {"Ctrl-Break", CTRL_BREAK_EVENT, 128 + 21}};
    const morvane::test::TempDir dir;
    morvane::test::writeBmp24(dir.file("a.bmp"), 2000, 2000,
                              [](int x, int y) { return (x + y) % 256; });
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A pipe whose reader reads nothing: the value list's first chunk waits there.
        const std::string pipe = "\\\\.\\pipe\\morvane-test-" +
                                 std::to_string(::GetCurrentProcessId()) + "-" +
                                 std::to_string(++index);
        const HANDLE server = ::CreateNamedPipeW(pathOf(pipe).c_str(), PIPE_ACCESS_INBOUND,
                                                 PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1, 1, 0, nullptr);
        ASSERT_NE(server, INVALID_HANDLE_VALUE);
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const std::string errorsName = dir.file("stderr.txt");
        const HANDLE errors = ::CreateFileW(pathOf(errorsName).c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOW start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdOutput = errors;
        start.hStdError = errors;
        std::wstring text = L"morvane.exe a.bmp " + pathOf(pipe).wstring() + L" a.inc";
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(::CreateProcessW(program().c_str(), text.data(), nullptr, nullptr, TRUE,
                                     CREATE_NEW_PROCESS_GROUP, nullptr, pathOf(dir.path()).c_str(),
                                     &start, &process));
        ::CloseHandle(errors);
        // Once bytes wait in the pipe, the run holds its outputs open.
        EXPECT_TRUE(::ConnectNamedPipe(server, nullptr) ||
                    ::GetLastError() == ERROR_PIPE_CONNECTED);
        EXPECT_TRUE(waitFor([&] {
            DWORD waiting = 0;
            return ::PeekNamedPipe(server, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0;
        }));
        EXPECT_TRUE(
            ::GenerateConsoleCtrlEvent(c.event, c.event == CTRL_C_EVENT ? 0 : process.dwProcessId));
        EXPECT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
        DWORD status = 0;
        ::GetExitCodeProcess(process.hProcess, &status);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        ::CloseHandle(server);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(morvane::test::readFile(errorsName),
                  "morvane: conversion interrupted: a.inc and " + pipe + " are incomplete\n");
    }
}

}  // namespace
