// morvane.exe started with an exact command-line text, as cmd.exe or Explorer start it:
// CreateProcessW takes the text whole (a shell, and Wine, would rebuild it from
// arguments). The names are cut from the text after the program's name, at single
// spaces only; quotation marks and tabs are name characters; the same-file rule knows
// no case and both separators; outputs of an earlier run are simply written again.
// Windows only.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using morvane::test::TempDir;

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), n);
    return text;
}

fs::path pathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// The program built beside the tests; a path of the build machine is reached through
// Wine's drive Z:.
fs::path program() {
    std::string path = MORVANE_EXECUTABLE;
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    return pathOf(path);
}

struct Outcome {
    DWORD status = 0;
    std::string errors;  // standard error
    std::string output;  // standard output
};

// Runs `exe` with the command line `commandLine` exactly, in `folder`.
Outcome launch(const fs::path& exe, const std::wstring& commandLine, const std::string& folder) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // Files of this run's own: under Wine a program that has ended may hold its files a
    // moment longer, and the next run would not get them.
    static int runs = 0;
    const std::string tag = std::to_string(++runs);
    const std::string errorsName = folder + "-stderr-" + tag + ".txt";
    const std::string outputName = folder + "-stdout-" + tag + ".txt";
    const HANDLE errors = ::CreateFileW(pathOf(errorsName).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                        &inherit, CREATE_ALWAYS, 0, nullptr);
    const HANDLE output = ::CreateFileW(pathOf(outputName).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                        &inherit, CREATE_ALWAYS, 0, nullptr);
    const HANDLE null =
        ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      &inherit, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(errors, INVALID_HANDLE_VALUE) << errorsName << ": error " << ::GetLastError();
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = null;
    start.hStdOutput = output;
    start.hStdError = errors;
    PROCESS_INFORMATION process{};
    std::wstring text = commandLine;  // CreateProcessW may write to it
    const std::wstring where = pathOf(folder).wstring();
    Outcome run;
    if (!::CreateProcessW(exe.c_str(), text.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          where.c_str(), &start, &process)) {
        ADD_FAILURE() << "cannot start " << exe.string() << ": error " << ::GetLastError();
    } else {
        // A bound, not a measure: a run of a 3 × 2 picture never takes this long.
        EXPECT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
        ::GetExitCodeProcess(process.hProcess, &run.status);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    ::CloseHandle(errors);
    ::CloseHandle(output);
    ::CloseHandle(null);
    run.errors = morvane::test::readFile(errorsName);
    run.output = morvane::test::readFile(outputName);
    return run;
}

const std::vector<std::vector<int>> kSamples = {{1, 10, 255}, {7, 8, 9}};

class CommandLineLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = m_dir.file("run");
        fs::create_directory(pathOf(m_folder));
        morvane::test::writeBmp24(file("a.bmp"), 3, 2, [](int x, int y) { return kSamples[y][x]; });
        fs::create_directory(pathOf(file("sub")));
    }
    std::string file(const std::string& name) const { return m_folder + "/" + name; }
    bool exists(const std::string& name) const { return fs::exists(pathOf(file(name))); }
    Outcome run(const std::string& afterName) const {
        return launch(program(), L"morvane.exe " + wide(afterName), m_folder);
    }
    // The two outputs are those of the 3 × 2 picture, byte for byte.
    void expectConverted(const std::string& csv, const std::string& inc) const {
        const auto [expectedInc, expectedCsv] = morvane::test::expectedFiles(kSamples);
        EXPECT_EQ(morvane::test::readFile(file(inc)), expectedInc) << inc;
        EXPECT_EQ(morvane::test::readFile(file(csv)), expectedCsv) << csv;
    }

    TempDir m_dir;
    std::string m_folder;
};

TEST_F(CommandLineLaunch, NamesAreCutAtSingleSpacesOfTheText) {
    const struct {
        const char* text;
        DWORD status;
        const char* errors;
        std::vector<std::string> made;
    } cases[] = {
        {"a.bmp b.csv c.inc", 0, "", {"b.csv", "c.inc"}},
        {"   a.bmp b.csv c.inc   ", 0, "", {"b.csv", "c.inc"}},
        {"a.bmp b.csv c.inc d.txt", 0, "", {"b.csv", "c.inc"}},
        {"a.bmp  b.csv c.inc", 1, "morvane: cannot create '': No such file or directory\n", {}},
        {"a.bmp b.csv",
         1,
         "morvane: invalid argument: expected three names separated by spaces (IMAGE VALUES "
         "INCLUDE), found 2\n",
         {}},
        {"a.bmp\tb.csv c.inc",
         1,
         "morvane: invalid argument: expected three names separated by spaces (IMAGE VALUES "
         "INCLUDE), found 2\n",
         {}},
        {"\"a.bmp\" b.csv c.inc",
         2,
         "morvane: \"a.bmp\": No such file or directory (quotation marks are part of names)\n",
         {}},
        {"\"a b.bmp\" c.csv d.inc",
         2,
         "morvane: \"a: No such file or directory (quotation marks are part of names)\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Outcome result = run(c.text);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.errors, c.errors);
        if (!c.made.empty()) expectConverted(c.made[0], c.made[1]);
        for (const char* other : {"b.csv", "c.inc", "d.txt", "c.csv", "d.inc"})
            if (std::find(c.made.begin(), c.made.end(), other) == c.made.end())
                EXPECT_FALSE(exists(other)) << other;
        for (const std::string& made : c.made) fs::remove(pathOf(file(made)));
    }
}

TEST_F(CommandLineLaunch, TheProgramsNameIsCutByWindowsRules) {
    // Quoted, with spaces in its folder; or followed by a tab.
    const std::string spaced = m_dir.file("with space");
    fs::create_directory(pathOf(spaced));
    const fs::path copy = pathOf(spaced + "/morvane.exe");
    fs::copy_file(program(), copy);
    Outcome result = launch(copy, L"\"" + copy.wstring() + L"\" a.bmp b.csv c.inc", m_folder);
    EXPECT_EQ(result.status, 0u) << result.errors;
    expectConverted("b.csv", "c.inc");
    result = launch(program(), L"morvane.exe\ta.bmp d.csv e.inc", m_folder);
    EXPECT_EQ(result.status, 0u) << result.errors;
    expectConverted("d.csv", "e.inc");
}

TEST_F(CommandLineLaunch, Utf8NamesReachTheFileSystem) {
    const std::string name = "\xe5\x90\x8d\xe5\x89\x8d";  // 名前
    fs::copy_file(pathOf(file("a.bmp")), pathOf(file(name + ".bmp")));
    const Outcome result = run(name + ".bmp " + name + ".csv " + name + ".inc");
    EXPECT_EQ(result.status, 0u) << result.errors;
    expectConverted(name + ".csv", name + ".inc");
}

TEST_F(CommandLineLaunch, OneFileUnderTwoNamesIsRefusedAndOutputsAreWrittenAgain) {
    // Outputs of an earlier run are two files, written again.
    for (int time = 0; time < 2; ++time) {
        SCOPED_TRACE(time);
        const Outcome again = run("a.bmp b.csv c.inc");
        EXPECT_EQ(again.status, 0u) << again.errors;
        expectConverted("b.csv", "c.inc");
    }
    const struct {
        const char* text;
        const char* errors;
    } refused[] = {
        {"a.bmp x.csv X.CSV",
         "morvane: cannot create x.csv: file already open (it is the include file X.CSV)\n"},
        {"a.bmp sub\\x.csv sub/x.csv",
         "morvane: cannot create sub\\x.csv: file already open (it is the include file "
         "sub/x.csv)\n"},
        {"a.bmp b.csv B.CSV",
         "morvane: cannot create b.csv: file already open (it is the include file B.CSV)\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        const Outcome result = run(c.text);
        EXPECT_EQ(result.status, 1u);
        EXPECT_EQ(result.errors, c.errors);
        EXPECT_FALSE(exists("x.csv"));
        EXPECT_FALSE(exists("sub/x.csv"));
    }
    expectConverted("b.csv", "c.inc");
}

TEST_F(CommandLineLaunch, ABatchFileWaitsForEachRunAndSeesItsStatus) {
    // cmd.exe runs the lines in turn: each run has ended, with its status in ERRORLEVEL,
    // before the next line starts.
    const std::string exe = program().string();
    ASSERT_TRUE(morvane::test::writeFile(file("runs.bat"),
                                         "@echo off\r\n"
                                         "\"" +
                                             exe +
                                             "\" a.bmp b.csv c.inc\r\n"
                                             "echo status %ERRORLEVEL%\r\n"
                                             "\"" +
                                             exe +
                                             "\" missing.bmp b.csv c.inc\r\n"
                                             "echo status %ERRORLEVEL%\r\n"
                                             "\"" +
                                             exe +
                                             "\" a.bmp b.csv\r\n"
                                             "echo status %ERRORLEVEL%\r\n"));
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
    const Outcome result =
        launch(fs::path(system) / L"cmd.exe", L"cmd.exe /d /c runs.bat", m_folder);
    EXPECT_EQ(result.output, "status 0\r\nstatus 2\r\nstatus 1\r\n");
    EXPECT_EQ(result.errors,
              "morvane: missing.bmp: No such file or directory\n"
              "morvane: invalid argument: expected three names separated by spaces (IMAGE VALUES "
              "INCLUDE), found 2\n");
    expectConverted("b.csv", "c.inc");
}

}  // namespace
