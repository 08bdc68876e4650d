// The platform layer as the core uses it, on the system the tests run on: the text
// after the program's name, names in UTF-8, one file under two names, the output file's
// bytes, its lock and its removal, 64-bit offsets, and standard error on the null
// device. Where the rules differ (case and '\' count on Windows only), both are given.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "core/base/error.h"
#include "core/base/names.h"
#include "core/files/file_read.h"
#include "core/files/text_file.h"
#include "core/platform/platform.h"
#include "core/startup/command_line.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using morvane::test::TempDir;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// A UTF-8 name as the file system's own path (wide on Windows).
fs::path pathOf(const std::string& name) {
    // The char8_t string makes the path constructor take the bytes as UTF-8. Given a plain char
    // string, Windows would convert them through the active code page and name another file.
    return fs::path(std::u8string(name.begin(), name.end()));
}

bool writeBytes(const std::string& name, const std::string& bytes) {
    std::ofstream out(pathOf(name), std::ios::binary | std::ios::trunc);
    out << bytes;
    // Bytes may still sit in the stream's buffer, so it is flushed first and a failed write shows
    // in the result instead of being lost in the destructor. A failed open gives false here as
    // well.
    return static_cast<bool>(out.flush());
}

// Binary mode hands back \r\n untranslated. A file that cannot be opened reads as an empty string,
// so absence has to be tested with fs::exists and not by this result.
std::string readBytes(const std::string& name) {
    std::ifstream in(pathOf(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The cases fix where the program's name ends: at the first blank, or at the closing quotation
// mark when it begins with one, even if no blank follows. An opening mark that is never closed
// takes the whole text. The blanks right after the name go; later and trailing ones stay, since
// they decide how names are cut.
TEST(ProgramName, TheTextAfterItIsKeptAsItIs) {
    const struct {
        const char* commandLine;
        const char* after;
    } cases[] = {
        {"morvane.exe a.bmp b.csv c.inc", "a.bmp b.csv c.inc"},
        {"\"C:\\Program Files\\MORVANE\\morvane.exe\" a.bmp b.csv c.inc", "a.bmp b.csv c.inc"},
        {"morvane.exe   a.bmp  b.csv c.inc  ", "a.bmp  b.csv c.inc  "},
        {"morvane.exe\ta.bmp b.csv c.inc", "a.bmp b.csv c.inc"},
        {"morvane.exe \"a b.bmp\" c.csv d.inc", "\"a b.bmp\" c.csv d.inc"},
        {"\"morvane.exe\"a.bmp b.csv c.inc", "a.bmp b.csv c.inc"},
        {"morvane.exe a\tb.bmp c.csv", "a\tb.bmp c.csv"},
        {"morvane.exe", ""},
        {"morvane.exe   ", ""},
        {"\"C:\\no end quote a b c", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        EXPECT_EQ(morvane::platform::textAfterProgramName(c.commandLine), c.after);
    }
}

TEST(ProgramName, NamesAreCutFromTheTextAsOnEverySystem) {
    // Quotation marks and tabs are name characters; each extra space gives an empty name.
    const std::string text =
        morvane::platform::textAfterProgramName("morvane.exe \"a b.bmp\"  c\td.inc");
    // What follows the program's name is cut at single spaces: "a, then b.bmp", then the empty
    // name between the two spaces. That already makes three names, the ones checked here.
    const morvane::CommandLine cut = morvane::parseCommandLine(text);
    ASSERT_TRUE(cut.complete());
    EXPECT_EQ(cut.names[0], "\"a");
    EXPECT_EQ(cut.names[1], "b.bmp\"");
    EXPECT_EQ(cut.names[2], "");
}

TEST(PlatformFiles, WritesAreBinaryAndNamesAreUtf8) {
    const TempDir dir;
    const std::string name = dir.file("\xe5\x90\x8d\xe5\x89\x8d.inc");  // 名前.inc
    // Mixes \r\n, a lone \n and a lone \r, so a newline translation in either direction would
    // change the bytes read back.
    const std::string text = "#declare dimx = 2;\r\n{1,2},\r\n\n\r}";
    {
        morvane::TextFile file(name);
        file.empty();
        file.write(text.data(), text.size());
        file.close();
    }
    EXPECT_EQ(readBytes(name), text);
    // The system holds the name itself, not a code page's question marks.
    std::string listed;
    for (const auto& entry : fs::directory_iterator(pathOf(dir.path()))) {
        const std::u8string u8 = entry.path().filename().u8string();
        listed.assign(u8.begin(), u8.end());
    }
    EXPECT_EQ(listed, "\xe5\x90\x8d\xe5\x89\x8d.inc");
    std::string reason;
    EXPECT_TRUE(morvane::findFile(name, &reason)) << reason;
}

TEST(PlatformFiles, AnOutputIsLockedAgainstASecondRunAndRemovedWhenNeverWritten) {
    const TempDir dir;
    const std::string name = dir.file("out.csv");
    {
        morvane::TextFile first(name);
        try {
            // Both opens happen in one process, so the lock has to refuse a second handle there
            // too and not just another process. The line after it is reached only if no exception
            // came.
            morvane::TextFile second(name);
            ADD_FAILURE() << "a second open of a locked output succeeded";
        } catch (const morvane::Error& error) {
            EXPECT_EQ(error.message(),
                      "cannot create " + name + ": another conversion is writing it");
        }
        first.discard();
    }
    EXPECT_FALSE(fs::exists(pathOf(name)));
    // An output that existed is emptied, then holds only what was written.
    ASSERT_TRUE(writeBytes(name, "old contents, longer than the new"));
    {
        // Opening alone leaves an existing file's bytes in place, and discard() keeps a file that
        // was there before the open. Emptying is a separate call, which is why empty() comes
        // before write() below: without it, old text would remain beside the three new bytes.
        morvane::TextFile again(name);
        again.discard();
    }
    EXPECT_EQ(readBytes(name), "old contents, longer than the new");
    {
        morvane::TextFile again(name);
        again.empty();
        again.write("new", 3);
        again.close();
    }
    EXPECT_EQ(readBytes(name), "new");
}

TEST(SameFile, TwoExistingFilesAreTwoAndOneFileIsOne) {
    const TempDir dir;
    const std::string a = dir.file("a.csv"), b = dir.file("b.csv");
    ASSERT_TRUE(writeBytes(a, "1"));
    ASSERT_TRUE(writeBytes(b, "2"));
    EXPECT_FALSE(morvane::sameFile(a, b));
    EXPECT_TRUE(morvane::sameFile(a, dir.path() + "/./a.csv"));
    // Outputs that exist from an earlier run are opened again, each as itself.
    morvane::TextFile inc(a);
    EXPECT_FALSE(inc.isSameFileAs(b));
    EXPECT_TRUE(inc.isSameFileAs(a));
    morvane::TextFile csv(b);
    EXPECT_FALSE(csv.isSameFileAs(a));
}

TEST(SameFile, CaseAndBackslashesCountOnWindowsOnly) {
    const TempDir dir;
    const struct {
        const char* what;
        std::string a;
        std::string b;
        bool same;
    } cases[] = {
        {"one entry, two spellings", dir.file("x.csv"), dir.path() + "/./x.csv", true},
        {"another entry", dir.file("x.csv"), dir.file("y.csv"), false},
        {"case", dir.file("x.csv"), dir.file("X.CSV"), kWindows},
        {"non-ASCII case", dir.file("\xc3\xa9.csv"), dir.file("\xc3\x89.csv"), kWindows},  // é É
        {"backslash", dir.file("x.csv"), dir.path() + "\\x.csv", kWindows},
    };
    // Without files, the answer can come from the names alone; with them, the file system can be
    // asked. Both must agree. Each case removes its files at the end so that the next one starts
    // without them.
    for (const bool exists : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (exists ? ", the file exists" : ", no file yet"));
            if (exists) {
                ASSERT_TRUE(writeBytes(c.a, ""));
                // On POSIX systems the other spelling is a file of its own.
                if (!fs::exists(pathOf(c.b))) {
                    ASSERT_TRUE(writeBytes(c.b, ""));
                }
            }
            EXPECT_EQ(morvane::sameFile(c.a, c.b), c.same);
            EXPECT_EQ(morvane::sameFile(c.b, c.a), c.same);
            if (exists) {
                fs::remove(pathOf(c.a));
                // When both spellings name one file it is already gone; remove() then returns
                // false and does not throw.
                fs::remove(pathOf(c.b));
            }
        }
    }
}

TEST(FindFile, AMissingNameSaysWhyAndAFolderIsNoFile) {
    const TempDir dir;
    std::string reason;
    EXPECT_FALSE(morvane::findFile(dir.file("none.bmp"), &reason));
    EXPECT_EQ(reason, "No such file or directory");
    EXPECT_FALSE(morvane::findFile(dir.file("\"quoted.bmp"), &reason));
    EXPECT_EQ(reason, kWindows ? "No such file or directory (quotation marks are part of names)"
                               : "No such file or directory");
    EXPECT_FALSE(morvane::findFile(dir.path(), &reason));
    EXPECT_EQ(reason, "Is a directory");
}

TEST(PlatformFiles, OffsetsAndSizesPastFourGigabytes) {
    const TempDir dir;
    const std::string name = dir.file("large.bin");
    // Cut to 32 bits this offset would be 12345, which lies in the unwritten gap and reads as
    // zeros, not as the mark. Likewise a size of 5 GiB would come out as 1 GiB.
    constexpr std::uint64_t kMark = (std::uint64_t{4} << 30) + 12345;
    constexpr std::uint64_t kSize = (std::uint64_t{5} << 30);
    {
        std::ofstream out(pathOf(name), std::ios::binary);
        out << "low";
    }
    std::error_code error;
    fs::resize_file(pathOf(name), kSize, error);  // sparse where the file system can
    if (error) GTEST_SKIP() << "no room for a sparse file of 5 GiB here: " << error.message();
    {
        // Opening with in as well as out keeps the file; out alone would truncate it and lose the
        // size just set.
        std::fstream out(pathOf(name), std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(kMark));
        out << "mark";
        ASSERT_TRUE(out.flush());
    }
    const int fd = morvane::platform::openForReading(name);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(morvane::fileSize(fd, name), kSize);
    std::uint8_t got[4] = {};
    EXPECT_EQ(morvane::readAt(fd, kMark, got, sizeof got, name), 4u);
    EXPECT_EQ(std::string(got, got + 4), "mark");
    // Two bytes remain before the end, so a request for four gives a count of two and is no error.
    EXPECT_EQ(morvane::readAt(fd, kSize - 2, got, sizeof got, name), 2u);
    morvane::platform::closeFile(fd);
}

TEST(StandardError, TheNullDeviceIsNoConsole) {
    // Standard error is put on the null device for a moment, then given back.
#ifdef _WIN32
    const HANDLE saved = ::GetStdHandle(STD_ERROR_HANDLE);
    const HANDLE null = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(null, INVALID_HANDLE_VALUE);
    ::SetStdHandle(STD_ERROR_HANDLE, null);
#else
    // Text still buffered is written to the real standard error before descriptor 2 is redirected.
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(null, 0);
    ::dup2(null, 2);
#endif
    // The three answers are only stored while the redirection is in place and checked once
    // standard error is back, so no check reports or leaves the test in between.
    const bool console = morvane::platform::standardErrorIsConsole();
    const bool progress = morvane::platform::enableProgressLine();
    const bool open = morvane::platform::standardErrorIsOpen();
#ifdef _WIN32
    ::SetStdHandle(STD_ERROR_HANDLE, saved);
    ::CloseHandle(null);
#else
    ::dup2(saved, 2);
    ::close(saved);
    ::close(null);
#endif
    EXPECT_FALSE(console);
    EXPECT_FALSE(progress);
    EXPECT_TRUE(open);
}

}  // namespace
