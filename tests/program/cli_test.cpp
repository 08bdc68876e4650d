// The program as scripts use it: the real executable, its exit status, its standard
// output and standard error, and the files it leaves.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/process.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace {

using morvane::test::countOf;
using morvane::test::fileExists;
using morvane::test::readFile;
using morvane::test::runProgramIn;
using morvane::test::RunResult;
using morvane::test::writeFile;

using Env = morvane::test::Environment;

// A 24-bit BMP whose red is (x + y) % 256.
void writeBmp(const std::string& path, int w, int h) {
    morvane::test::writeBmp24(path, w, h, [](int x, int y) { return (x + y) % 256; });
}

const std::string kHeader3x2 =
    "#declare dimx=3;\r\n#declare dimy=2;\r\n#declare hf_arr =\r\n array[dimy][dimx]\r\n {\r\n";
const std::string kInclude3x2 = kHeader3x2 + "  {1,2,3},\r\n  {0,1,2}\r\n }\r\n";
const std::string kValues3x2 = "3,2\r\n 1 \r\n 2 \r\n 3 \r\n 0 \r\n 1 \r\n 2 \r\n";

class CliTest : public ::testing::Test {
protected:
    void SetUp() override { writeBmp(path("a.bmp"), 3, 2); }
    std::string path(const std::string& name) const { return dir.file(name); }
    bool exists(const std::string& name) const { return fileExists(path(name)); }
    RunResult run(const std::vector<std::string>& arguments, const Env& env = {}, int timeoutMs = 30000) {
        return runProgramIn(dir.path(), arguments, env, timeoutMs);
    }

    morvane::test::TempDir dir;
};

TEST_F(CliTest, ConvertsWithoutDisplayAndSaysNothing) {
    const RunResult r = run({"a.bmp", "a.csv", "a.inc"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(path("a.inc")), kInclude3x2);
    EXPECT_EQ(readFile(path("a.csv")), kValues3x2);
}

TEST_F(CliTest, EveryNameIsAPlainFileName) {
    // Qt would read ":x.wbmp" from its resources; here it is the file of that name, read
    // by the window module's image plugins (a white pixel, then a black one).
    ASSERT_TRUE(writeFile(path(":x.wbmp"), std::string("\0\0\2\1\x80", 5)));
    const RunResult r = run({":x.wbmp", ":x.csv", ":x.inc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(path(":x.csv")), "2,1\r\n 255 \r\n 0 \r\n");
}

TEST_F(CliTest, NamesThatAreNotUtf8ReachTheSystemUnchanged) {
    // The shell hands the program raw bytes: an image "p\377.bmp" and a value list
    // "o\376.csv", neither valid UTF-8. The window shows them as text and gives the
    // bytes back.
    writeBmp(path("p\377.bmp"), 1, 1);
    const struct {
        const char* name;
        Env env;
    } paths[] = {{"without a window", {}}, {"in the window module", {{"DISPLAY", ":97"}}}};
    for (const auto& p : paths) {
        SCOPED_TRACE(p.name);
        ::unlink(path("o\376.csv").c_str());
        const RunResult r = run({"p\377.bmp", "o\376.csv", "o.inc"}, p.env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFile(path("o\376.csv")), "1,1\r\n 0 \r\n");
        EXPECT_EQ(readFile(path("o.inc")).substr(0, 16), "#declare dimx=1;");
    }
}

TEST_F(CliTest, WholeLineAsOneArgumentAndToolkitOptionsAsNames) {
    EXPECT_EQ(run({"  a.bmp a.csv a.inc  "}).status, 0);
    EXPECT_TRUE(exists("a.inc") && exists("a.csv"));
    // "-platform" is a name here, not an option of the toolkit: it does not exist.
    const RunResult r = run({"-platform", "xcb", "-style"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "morvane: -platform: No such file or directory\n");
    EXPECT_FALSE(exists("xcb") || exists("-style"));
}

// With several arguments the shell has split the line already: a space inside one
// would make two names of it, so it is refused before anything is read or written.
TEST_F(CliTest, ASpaceInsideOneOfSeveralArgumentsIsRefused) {
    ASSERT_TRUE(writeFile(path("my"), std::string("BM")));
    writeBmp(path("my pic.bmp"), 3, 2);
    for (const Env& env : {Env{}, Env{{"DISPLAY", ":97"}}}) {
        SCOPED_TRACE(env.empty() ? "without a window" : "in the window module");
        const RunResult r = run({"my pic.bmp", "s.csv", "s.inc"}, env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "morvane: invalid argument: a name cannot contain a space: \"my pic.bmp\"\n");
        EXPECT_FALSE(exists("s.csv") || exists("s.inc") || exists("pic.bmp\""));
        EXPECT_EQ(readFile(path("my")), "BM");
    }
    // One argument holding the whole line is cut at its spaces, as ever.
    const RunResult whole = run({"a.bmp a.csv a.inc"});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(readFile(path("a.csv")), kValues3x2);
}

TEST_F(CliTest, HelpAndVersionAnswerOnStandardOutput) {
    for (const char* question : {"--help", "-h"}) {
        SCOPED_TRACE(question);
        // A display that would show a window if the program made one: it must not.
        const RunResult r = run({question}, {{"QT_QPA_PLATFORM", "offscreen"}}, 10000);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("usage: morvane IMAGE VALUES INCLUDE\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("--version"), std::string::npos) << r.out;
    }
    const RunResult version = run({"--version"}, {{"QT_QPA_PLATFORM", "offscreen"}}, 10000);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "morvane 1.0.0\n");
    EXPECT_EQ(version.err, "");

    // With other arguments they are names.
    const RunResult named = run({"--help", "a.csv", "a.inc"});
    EXPECT_EQ(named.status, 2);
    EXPECT_EQ(named.out, "");
    EXPECT_EQ(named.err, "morvane: --help: No such file or directory\n");
    const RunResult two = run({"--version", "-h"});
    EXPECT_EQ(two.status, 1);
    EXPECT_EQ(two.out, "");
    EXPECT_EQ(two.err,
              "morvane: invalid argument: expected three names separated by spaces (IMAGE VALUES INCLUDE), found 2\n");
}

TEST_F(CliTest, ToolkitNeverTalksOnStandardError) {
    // An unreachable display, no runtime folder, no home: the conversion still runs
    // (offscreen) and standard error stays empty.
    const RunResult r = run({"a.bmp", "a.csv", "a.inc"},
                            {{"DISPLAY", ":97"}, {"XDG_RUNTIME_DIR", ""}, {"HOME", "/nonexistent"}, {"LANG", "C"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(path("a.inc")), kInclude3x2);
}

TEST_F(CliTest, FailuresReportOnceAndLeaveTheRightFiles) {
    ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);
    std::ofstream(path("text.bmp")) << "BMnot really a bitmap";
    std::ofstream(path("text.png")) << "hello";
    writeBmp(path("wide.bmp"), 32768, 1);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;                           // exactly one line
        std::vector<std::string> present, absent;  // files afterwards
    };
    const Case cases[] = {
        {"missing image",
         {"missing.png", "o.csv", "o.inc"},
         2,
         "morvane: missing.png: No such file or directory\n",
         {},
         {"o.csv", "o.inc"}},
        {"image is a folder",
         {"folder", "o.csv", "o.inc"},
         2,
         "morvane: folder: Is a directory\n",
         {},
         {"o.csv", "o.inc"}},
        {"one name",
         {"a.bmp"},
         1,
         "morvane: invalid argument: expected three names separated by spaces (IMAGE VALUES INCLUDE), found 1\n",
         {},
         {"o.csv", "o.inc"}},
        {"two names",
         {"a.bmp", "o.csv"},
         1,
         "morvane: invalid argument: expected three names separated by spaces (IMAGE VALUES INCLUDE), found 2\n",
         {},
         {"o.csv", "o.inc"}},
        {"not a picture",
         {"text.png", "o.csv", "o.inc"},
         1,
         "morvane: text.png: not a picture\n",
         {},
         {"o.csv", "o.inc"}},
        {"too wide",
         {"wide.bmp", "o.csv", "o.inc"},
         1,
         "morvane: wide.bmp: overflow: picture width 32768 does not fit in 16 bits (at most 32767)\n",
         {},
         {"o.csv", "o.inc"}},
        {"include folder missing",
         {"a.bmp", "o.csv", "no/o.inc"},
         1,
         "morvane: cannot create no/o.inc: No such file or directory\n",
         {},
         {"o.csv"}},
        {"value list folder missing",
         {"a.bmp", "no/o.csv", "o.inc"},
         1,
         "morvane: cannot create no/o.csv: No such file or directory\n",
         {},
         {"o.inc"}},
        {"value list is a folder",
         {"a.bmp", "folder", "o.inc"},
         1,
         "morvane: cannot create folder: Is a directory\n",
         {},
         {"o.inc"}},
        {"full disk",
         {"a.bmp", "/dev/full", "o.inc"},
         1,
         "morvane: cannot write /dev/full: No space left on device\n",
         {"o.inc"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(path("o.csv").c_str());
        ::unlink(path("o.inc").c_str());
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(countOf(c.err, '\n'), 1u);
        for (const std::string& f : c.present) EXPECT_TRUE(exists(f)) << f;
        for (const std::string& f : c.absent) EXPECT_FALSE(exists(f)) << f;
    }
}

// Two outputs that are one file, and outputs that are the image. The value list and
// the include file must be two files: a clash is refused before either is created,
// and every file is left as it was. Naming the image as one output is allowed: its
// pixels are read in first.
TEST(CliNameClash, OneFileUnderTwoNames) {
    enum Expect { Unchanged, Include, Values, Absent };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> links;  // (link, target): hard, or symbolic with "@"
        int status;
        std::string err;
        std::map<std::string, Expect> after;  // the files afterwards
    };
    const auto clash = [](const std::string& csv, const std::string& inc) {
        return "morvane: cannot create " + csv + ": file already open (it is the include file " + inc + ")\n";
    };
    const Case cases[] = {
        {"same name twice",
         {"k.bmp", "o.inc", "o.inc"},
         {},
         1,
         clash("o.inc", "o.inc"),
         {{"k.bmp", Unchanged}, {"x", Unchanged}, {"o.inc", Absent}}},
        {"./x and x", {"k.bmp", "./x", "x"}, {}, 1, clash("./x", "x"), {{"k.bmp", Unchanged}, {"x", Unchanged}}},
        {"a hard link",
         {"k.bmp", "h.csv", "x"},
         {{"h.csv", "x"}},
         1,
         clash("h.csv", "x"),
         {{"k.bmp", Unchanged}, {"x", Unchanged}, {"h.csv", Unchanged}}},
        {"a symbolic link",
         {"k.bmp", "x", "s.inc"},
         {{"s.inc", "@x"}},
         1,
         clash("x", "s.inc"),
         {{"k.bmp", Unchanged}, {"x", Unchanged}}},
        {"one file that does not exist yet",
         {"k.bmp", "sub/../n.csv", "n.csv"},
         {},
         1,
         clash("sub/../n.csv", "n.csv"),
         {{"k.bmp", Unchanged}, {"x", Unchanged}, {"n.csv", Absent}}},
        {"the image as the value list",
         {"k.bmp", "k.bmp", "o.inc"},
         {},
         0,
         "",
         {{"k.bmp", Values}, {"x", Unchanged}, {"o.inc", Include}}},
        {"the image as the include file",
         {"k.bmp", "o.csv", "k.bmp"},
         {},
         0,
         "",
         {{"k.bmp", Include}, {"x", Unchanged}, {"o.csv", Values}}},
        {"the image through a hard link as the value list",
         {"k.bmp", "hk.csv", "o.inc"},
         {{"hk.csv", "k.bmp"}},
         0,
         "",
         {{"k.bmp", Values}, {"hk.csv", Values}, {"x", Unchanged}, {"o.inc", Include}}},
        {"the image as both",
         {"k.bmp", "k.bmp", "k.bmp"},
         {},
         1,
         clash("k.bmp", "k.bmp"),
         {{"k.bmp", Unchanged}, {"x", Unchanged}}},
    };
    // 300 × 900 pixels, so that the picture is still being read from its file when the
    // outputs are opened unless it was read in first.
    const auto red = [](int x, int y) { return (x * 7 + y * 31) % 256; };
    const std::vector<std::uint8_t> image = morvane::test::bmp24(300, 900, red);
    const std::string imageBytes(image.begin(), image.end());
    const auto [include, values] = morvane::test::expectedFiles(morvane::test::samplesOf(300, 900, red));
    const std::string previous = "a file the user had";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        morvane::test::TempDir dir;
        ASSERT_TRUE(writeFile(dir.file("k.bmp"), image));
        ASSERT_TRUE(writeFile(dir.file("x"), previous));
        ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
        for (const auto& [link, target] : c.links) {
            const int made = target[0] == '@' ? ::symlink(target.c_str() + 1, dir.file(link).c_str())
                                              : ::link(dir.file(target).c_str(), dir.file(link).c_str());
            ASSERT_EQ(made, 0) << link;
        }
        const RunResult r = runProgramIn(dir.path(), c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        for (const auto& [file, expect] : c.after) {
            SCOPED_TRACE(file);
            const std::string bytes = readFile(dir.file(file));
            switch (expect) {
                case Unchanged:
                    EXPECT_TRUE(bytes == (file == "k.bmp" ? imageBytes : previous));
                    break;
                case Include:
                    EXPECT_TRUE(bytes == include) << bytes.size() << " bytes";
                    break;
                case Values:
                    EXPECT_TRUE(bytes == values) << bytes.size() << " bytes";
                    break;
                case Absent:
                    EXPECT_FALSE(fileExists(dir.file(file)));
                    break;
            }
        }
    }
}

TEST_F(CliTest, ValueListOverTheIncludeFileIsRefusedBeforeAnythingIsWritten) {
    // A link to an include file that does not exist yet is one file with it only once
    // the include file is created: the value list is refused before it can empty it,
    // and the include file the run created goes again.
    ASSERT_EQ(::symlink("o.inc", path("link.csv").c_str()), 0);
    const RunResult r = run({"a.bmp", "link.csv", "o.inc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "morvane: cannot create link.csv: file already open (it is the include file o.inc)\n");
    EXPECT_FALSE(exists("o.inc"));
}

TEST_F(CliTest, DoubleSpaceShiftsTheNames) {
    // "a.bmp  b.csv c.inc": the value list's name is empty and b.csv is the include file.
    const RunResult r = run({"a.bmp  b.csv c.inc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "morvane: cannot create '': No such file or directory\n");
    EXPECT_FALSE(exists("b.csv"));
    EXPECT_FALSE(exists("c.inc"));
}

TEST_F(CliTest, APlatformThatCannotStartIsReported) {
    // Asked for on purpose, it is used as given: when it fails, one line says why.
    const struct {
        Env env;
        std::string err;
    } cases[] = {
        {{{"QT_QPA_PLATFORM", "nosuch"}},
         "morvane: cannot start the window system (QT_QPA_PLATFORM=nosuch): Could not find the Qt "
         "platform plugin \"nosuch\" in \"\"\n"},
        {{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":97"}},
         "morvane: cannot start the window system (QT_QPA_PLATFORM=xcb): could not connect to display :97\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env[0].second);
        const RunResult r = run({"a.bmp", "o.csv", "o.inc"}, c.env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(exists("o.csv") || exists("o.inc"));
    }
}

TEST_F(CliTest, ExistingOutputsAreReplaced) {
    std::ofstream(path("a.inc")) << std::string(5000, 'x');
    std::ofstream(path("a.csv")) << std::string(5000, 'y');
    ASSERT_EQ(run({"a.bmp", "a.csv", "a.inc"}).status, 0);
    EXPECT_EQ(readFile(path("a.csv")), kValues3x2);
    EXPECT_EQ(readFile(path("a.inc")), kInclude3x2);
}

TEST_F(CliTest, EmptyCommandLine) {
    // No display: nothing to wait for, so a usage line and a failure status.
    const RunResult headless = run({});
    EXPECT_EQ(headless.status, 1);
    EXPECT_EQ(headless.err.rfind("morvane: usage: morvane IMAGE VALUES INCLUDE", 0), 0u) << headless.err;
    const RunResult blank = run({"   "});
    EXPECT_EQ(blank.status, 1);
    EXPECT_EQ(blank.err, headless.err);
    // Offscreen asked for on purpose behaves as a display: the window stays idle.
    const RunResult idle = run({}, {{"QT_QPA_PLATFORM", "offscreen"}}, 1500);
    EXPECT_FALSE(idle.finished);
    EXPECT_EQ(idle.err, "");
}

}  // namespace
