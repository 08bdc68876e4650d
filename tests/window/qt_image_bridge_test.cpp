// The bridge to Qt's image plugins on files of their formats, damaged and whole: a
// refusal is one message naming the file, whatever state a plugin is left in by a
// header it could not read. Run under the sanitizers, the damaged headers also catch a
// plugin's answer used before it was checked.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/base/error.h"
#include "tests/support/qt_environment.h"
#include "tests/support/test_support.h"
#include "window/qt_image_bridge.h"

namespace {

using morvane::Picture;

Picture readThroughQt(const std::string& path, const std::string& name) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    return morvane::readWithQt(fd, name);
}

TEST(QtImageBridge, DamagedHeadersAreRefusedInOneLine) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"JPEG signature alone", std::string("\xff\xd8", 2), "x: damaged or unsupported JPEG file"},
        {"JPEG cut in its first marker", std::string("\xff\xd8\xff\xe0\x00", 5),
         "x: damaged or unsupported JPEG file"},
        {"JPEG frame header of no size", std::string("\xff\xd8\xff\xc0\x00\x0b\x08\x00\x00\x00\x00\x01", 12),
         "x: damaged or unsupported JPEG file"},
        {"XPM cut after its comment", "/* XPM */\nstatic char *x[] = {\n\"2 2",
         "x: damaged or unsupported XPM file"},
        {"ICNS whose length runs past the file", std::string("icns\x7f\xff\xff\xff", 8),
         "x: damaged or unsupported ICNS file"},
        {"text", "hello, world\n", "x: not a picture"},
    };
    morvane::test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("in");
        ASSERT_TRUE(morvane::test::writeFile(path, c.bytes));
        // Twice each: a plugin's state after the first refusal does not leak into the next.
        for (int round = 0; round < 2; ++round) {
            try {
                readThroughQt(path, "x");
                ADD_FAILURE() << "read";
            } catch (const morvane::Error& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
    }
}

TEST(QtImageBridge, AWholePictureIsReadExactly) {
    // A 3 × 2 WBMP (1 is white), which Qt decodes as one bit a pixel.
    const std::string wbmp("\x00\x00\x03\x02\xa0\x40", 6);
    morvane::test::TempDir dir;
    const std::string path = dir.file("in.wbmp");
    ASSERT_TRUE(morvane::test::writeFile(path, wbmp));
    const Picture picture = readThroughQt(path, "in.wbmp");
    ASSERT_EQ(picture.width(), 3);
    ASSERT_EQ(picture.height(), 2);
    const std::vector<morvane::Colour> expected = {0xffffff, 0, 0xffffff, 0, 0xffffff, 0};
    std::vector<morvane::Colour> seen;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) seen.push_back(picture.pixel(x, y));
    EXPECT_EQ(seen, expected);
}

}  // namespace
