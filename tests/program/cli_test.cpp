// The program as scripts use it: the real executable, its exit status, its standard
// error and the files it leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/support/test_support.h"

namespace {

using morvane::test::readFile;

// A 24-bit BMP whose red is (x + y) % 256.
void writeBmp(const QString& path, int w, int h) {
    morvane::test::writeBmp24(path, w, h, [](int x, int y) { return (x + y) % 256; });
}

struct Outcome {
    int status = -1;
    std::string err;
    bool finished = false;
};

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        writeBmp(path("a.bmp"), 3, 2);
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    bool exists(const QString& name) const { return QFile::exists(path(name)); }

    // Runs the program in the test's folder with no display at all, as a script on a
    // server would; `extraEnv` entries are NAME=value.
    Outcome run(const QStringList& arguments, const QStringList& extraEnv = {}, int timeoutMs = 30000) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
        for (const QString& entry : extraEnv) {
            const auto eq = entry.indexOf('=');
            env.insert(entry.left(eq), entry.mid(eq + 1));
        }
        process.setProcessEnvironment(env);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(MORVANE_EXECUTABLE), arguments);
        Outcome result;
        result.finished = process.waitForFinished(timeoutMs);
        if (!result.finished) {
            process.kill();
            process.waitForFinished();
        }
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.err = process.readAllStandardError().toStdString();
        return result;
    }

    QTemporaryDir dir;
};

const std::string kHeader3x2 =
    "#declare dimx=3;\r\n#declare dimy=2;\r\n#declare hf_arr =\r\n array[dimy][dimx]\r\n {\r\n";

TEST_F(CliTest, ConvertsWithoutDisplayAndSaysNothing) {
    const Outcome r = run({"a.bmp", "a.csv", "a.inc"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(path("a.inc")), kHeader3x2 + "  {1,2,3},\r\n  {0,1,2}\r\n }\r\n");
    EXPECT_EQ(readFile(path("a.csv")), "3,2\r\n 1 \r\n 2 \r\n 3 \r\n 0 \r\n 1 \r\n 2 \r\n");
}

TEST_F(CliTest, EveryNameIsAPlainFileName) {
    // Qt would read ":x.png" from its resources; here it is the file of that name.
    QImage image(2, 1, QImage::Format_RGB888);
    image.setPixel(0, 0, qRgb(7, 1, 1));
    image.setPixel(1, 0, qRgb(8, 1, 1));
    const QString inDir = dir.path() + QStringLiteral("/:x");  // QDir takes ":x" as a resource
    ASSERT_TRUE(image.save(inDir + ".png"));
    const Outcome r = run({":x.png", ":x.csv", ":x.inc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(inDir + ".csv"), "2,1\r\n 7 \r\n 8 \r\n");
}

TEST_F(CliTest, NamesThatAreNotUtf8ReachTheSystemUnchanged) {
    // The shell hands the program raw bytes: an image "p\377.bmp" and a value list
    // "o\376.csv", neither valid UTF-8.
    writeBmp(dir.path() + QStringLiteral("/p\u00ff.bmp"), 1, 1);  // a UTF-8 name, renamed below
    QProcess process;
    process.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
    process.setProcessEnvironment(env);
    process.start("/bin/sh", {"-c", "mv p\303\277.bmp \"$(printf 'p\\377.bmp')\" && "
                                    "exec \"$0\" \"$(printf 'p\\377.bmp')\" \"$(printf 'o\\376.csv')\" o.inc",
                              QStringLiteral(MORVANE_EXECUTABLE)});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QProcess list;
    list.setWorkingDirectory(dir.path());
    list.start("/bin/sh", {"-c", "test -f \"$(printf 'o\\376.csv')\" && echo found"});
    ASSERT_TRUE(list.waitForFinished(10000));
    EXPECT_EQ(list.readAllStandardOutput().toStdString(), "found\n");
    EXPECT_EQ(readFile(path("o.inc")).substr(0, 16), "#declare dimx=1;");
}

TEST_F(CliTest, WholeLineAsOneArgumentAndToolkitOptionsAsNames) {
    EXPECT_EQ(run({"  a.bmp a.csv a.inc  "}).status, 0);
    EXPECT_TRUE(exists("a.inc") && exists("a.csv"));
    // "-platform" is a name here, not an option of the toolkit: it does not exist.
    const Outcome r = run({"-platform", "xcb", "-style"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(exists("xcb") || exists("-style"));
}

TEST_F(CliTest, ToolkitNeverTalksOnStandardError) {
    // An unreachable display, no runtime folder, no home: the conversion still runs
    // (offscreen) and standard error stays empty.
    const Outcome r = run({"a.bmp", "a.csv", "a.inc"},
                      {"DISPLAY=:97", "XDG_RUNTIME_DIR=", "HOME=/nonexistent", "LANG=C"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(exists("a.inc"));
}

TEST_F(CliTest, FailuresReportOnceAndLeaveTheRightFiles) {
    QDir(dir.path()).mkdir("folder");
    std::ofstream(path("text.bmp").toStdString()) << "BMnot really a bitmap";
    std::ofstream(path("text.png").toStdString()) << "hello";
    writeBmp(path("wide.bmp"), 32768, 1);
    struct Case {
        const char* name;
        QStringList args;
        int status;
        std::string err;              // exact standard error ("" = silent)
        QStringList present, absent;  // files afterwards
    };
    const Case cases[] = {
        {"missing image", {"none.bmp", "o.csv", "o.inc"}, 2, "", {}, {"o.csv", "o.inc"}},
        {"image is a folder", {"folder", "o.csv", "o.inc"}, 2, "", {}, {"o.csv", "o.inc"}},
        {"one name", {"a.bmp"}, 1,
         "morvane: invalid argument: expected three names separated by spaces (IMAGE VALUES INCLUDE), "
         "found 1\n", {}, {"o.csv", "o.inc"}},
        {"two names", {"a.bmp", "o.csv"}, 1,
         "morvane: invalid argument: expected three names separated by spaces (IMAGE VALUES INCLUDE), "
         "found 2\n", {}, {"o.csv", "o.inc"}},
        {"not a picture", {"text.png", "o.csv", "o.inc"}, 1, "morvane: text.png: not a picture\n", {}, {"o.csv", "o.inc"}},
        {"too wide", {"wide.bmp", "o.csv", "o.inc"}, 1,
         "morvane: wide.bmp: overflow: picture width 32768 does not fit in 16 bits (at most 32767)\n", {},
         {"o.csv", "o.inc"}},
        {"include folder missing", {"a.bmp", "o.csv", "no/o.inc"}, 1,
         "morvane: cannot create no/o.inc: No such file or directory\n", {}, {"o.csv"}},
        {"value list folder missing", {"a.bmp", "no/o.csv", "o.inc"}, 1,
         "morvane: cannot create no/o.csv: No such file or directory\n", {"o.inc"}, {}},
        {"value list is a folder", {"a.bmp", "folder", "o.inc"}, 1,
         "morvane: cannot create folder: Is a directory\n", {"o.inc"}, {}},
        {"full disk", {"a.bmp", "/dev/full", "o.inc"}, 1,
         "morvane: cannot write /dev/full: No space left on device\n", {"o.inc"}, {}},
        {"same name twice", {"a.bmp", "o.inc", "o.inc"}, 1,
         "morvane: cannot create o.inc: file already open (it is the include file o.inc)\n", {"o.inc"}, {}},
        {"same file, two names", {"a.bmp", "./o.inc", "o.inc"}, 1,
         "morvane: cannot create ./o.inc: file already open (it is the include file o.inc)\n", {"o.inc"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("o.csv"));
        QFile::remove(path("o.inc"));
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        if (!c.err.empty() || c.status != 1) {
            EXPECT_EQ(r.err, c.err);
        } else {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
        if (c.status == 1) {
            EXPECT_EQ(r.err.rfind("morvane: ", 0), 0u) << r.err;
        }
        for (const QString& f : c.present) {
            EXPECT_TRUE(exists(f)) << f.toStdString();
        }
        for (const QString& f : c.absent) {
            EXPECT_FALSE(exists(f)) << f.toStdString();
        }
    }
}

TEST_F(CliTest, ValueListOverTheIncludeFileKeepsItsHeader) {
    // The include file is opened first; a value list that is the same file fails
    // before it can empty it, and what was written stays.
    ASSERT_TRUE(QFile::link(path("o.inc"), path("link.csv")));
    const Outcome r = run({"a.bmp", "link.csv", "o.inc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("file already open"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(path("o.inc")), kHeader3x2);
}

TEST_F(CliTest, DoubleSpaceShiftsTheNames) {
    // "a.bmp  b.csv c.inc": the value list's name is empty and b.csv is the include file.
    const Outcome r = run({"a.bmp  b.csv c.inc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "morvane: cannot create '': No such file or directory\n");
    EXPECT_EQ(readFile(path("b.csv")), kHeader3x2);
    EXPECT_FALSE(exists("c.inc"));
}

TEST_F(CliTest, APlatformThatCannotStartIsReported) {
    // Asked for on purpose, it is used as given: when it fails, one line says why.
    const struct {
        QStringList env;
        std::string err;
    } cases[] = {
        {{"QT_QPA_PLATFORM=nosuch"},
         "morvane: cannot start the window system (QT_QPA_PLATFORM=nosuch): Could not find the Qt "
         "platform plugin \"nosuch\" in \"\"\n"},
        {{"QT_QPA_PLATFORM=xcb", "DISPLAY=:97"},
         "morvane: cannot start the window system (QT_QPA_PLATFORM=xcb): could not connect to display :97\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env.join(' ').toStdString());
        const Outcome r = run({"a.bmp", "o.csv", "o.inc"}, c.env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(exists("o.csv") || exists("o.inc"));
    }
}

TEST_F(CliTest, ExistingOutputsAreReplaced) {
    std::ofstream(path("a.inc").toStdString()) << std::string(5000, 'x');
    std::ofstream(path("a.csv").toStdString()) << std::string(5000, 'y');
    ASSERT_EQ(run({"a.bmp", "a.csv", "a.inc"}).status, 0);
    EXPECT_EQ(readFile(path("a.csv")), "3,2\r\n 1 \r\n 2 \r\n 3 \r\n 0 \r\n 1 \r\n 2 \r\n");
    EXPECT_EQ(readFile(path("a.inc")), kHeader3x2 + "  {1,2,3},\r\n  {0,1,2}\r\n }\r\n");
}

TEST_F(CliTest, EmptyCommandLine) {
    // No display: nothing to wait for, so a usage line and a failure status.
    const Outcome headless = run({});
    EXPECT_EQ(headless.status, 1);
    EXPECT_EQ(headless.err.rfind("morvane: usage: morvane IMAGE VALUES INCLUDE", 0), 0u) << headless.err;
    const Outcome blank = run({"   "});
    EXPECT_EQ(blank.status, 1);
    // Offscreen asked for on purpose behaves as a display: the window stays idle.
    const Outcome idle = run({}, {"QT_QPA_PLATFORM=offscreen"}, 1500);
    EXPECT_FALSE(idle.finished);
    EXPECT_EQ(idle.err, "");
}

}  // namespace
