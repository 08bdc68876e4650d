// --depth=16 as scripts use it: options before the names, full-depth samples in the
// same forms, the scale declared after dimy; the default untouched.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace {

using morvane::test::fileExists;
using morvane::test::readFile;
using morvane::test::RunResult;

using Env = morvane::test::Environment;

// 103 columns (two segments) and 3 rows; red unlike green and blue.
constexpr int kW = 103, kH = 3;
int red(int x, int y) { return (x * 37 + y * 11) % 256; }

// The files of a full-depth run whose samples are sample(x, y), with the scale of a
// picture.
std::pair<std::string, std::string> deepFiles(int w, int h, int (*sample)(int, int)) {
    std::string inc = "#declare dimx=" + std::to_string(w) +
                      ";\r\n#declare dimy=" + std::to_string(h) +
                      ";\r\n#declare hf_min=0;\r\n#declare hf_max=65535;\r\n"
                      "#declare hf_arr =\r\n array[dimy][dimx]\r\n {\r\n";
    std::string csv = std::to_string(w) + "," + std::to_string(h) + "\r\n";
    for (int y = h - 1; y >= 0; --y) {
        inc += "  {";
        for (int x = 0; x < w; ++x) {
            inc += std::to_string(sample(x, y)) + (x + 1 < w ? "," : "");
            csv += " " + std::to_string(sample(x, y)) + " \r\n";
        }
        inc += y > 0 ? "},\r\n" : "}\r\n";
    }
    return {inc + " }\r\n", csv};
}

class DepthTest : public ::testing::Test {
protected:
    void SetUp() override { morvane::test::writeBmp24(path("a.bmp"), kW, kH, red); }
    std::string path(const std::string& name) const { return dir.file(name); }
    bool exists(const std::string& name) const { return fileExists(path(name)); }
    RunResult run(const std::vector<std::string>& arguments, const Env& env = {}) {
        return morvane::test::runProgramIn(dir.path(), arguments, env);
    }

    morvane::test::TempDir dir;
};

const struct {
    const char* name;
    Env env;
} kRuns[] = {{"without a window", {}}, {"in the window module", {{"DISPLAY", ":97"}}}};

// 8-bit channels are scaled exactly: v · 65535 / 255 = v · 257.
TEST_F(DepthTest, SixteenScalesAnEightBitPictureExactly) {
    const auto [inc, csv] = deepFiles(kW, kH, [](int x, int y) { return red(x, y) * 257; });
    for (const auto& r : kRuns) {
        SCOPED_TRACE(r.name);
        const RunResult result = run({"--depth=16", "a.bmp", "a.csv", "a.inc"}, r.env);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(readFile(path("a.inc")), inc);
        EXPECT_EQ(readFile(path("a.csv")), csv);
    }
}

TEST_F(DepthTest, EightIsTheDefaultByteForByte) {
    ASSERT_EQ(run({"a.bmp", "plain.csv", "plain.inc"}).status, 0);
    const RunResult r = run({"--depth=8", "a.bmp", "a.csv", "a.inc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(path("a.inc")), readFile(path("plain.inc")));
    EXPECT_EQ(readFile(path("a.csv")), readFile(path("plain.csv")));
    EXPECT_EQ(readFile(path("a.inc")).find("hf_min"), std::string::npos);
}

// Refused before anything is read or written, with the usage, whether a window would
// show or not.
TEST_F(DepthTest, AnOptionNotUnderstoodIsRefusedWithTheUsage) {
    const std::string usage = " (usage: morvane [--depth=16] IMAGE VALUES INCLUDE)\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--frob", "a.bmp", "o.csv", "o.inc"}, "morvane: unknown option: --frob" + usage},
        {{"--depth=16", "--depth", "a.bmp", "o.csv", "o.inc"},
         "morvane: unknown option: --depth" + usage},
        {{"--depth=32", "a.bmp", "o.csv", "o.inc"},
         "morvane: invalid option --depth=32: the depth is 8 or 16" + usage},
    };
    for (const auto& r : kRuns) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(r.name) + ": " + c.args[0] + " " + c.args[1]);
            const RunResult result = run(c.args, r.env);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, c.err);
            EXPECT_EQ(result.out, "");
            EXPECT_FALSE(exists("o.csv") || exists("o.inc"));
        }
    }
    // Without names and without a display: the option is what is wrong.
    const RunResult alone = run({"--frob"});
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.err, "morvane: unknown option: --frob" + usage);
}

TEST_F(DepthTest, NamesFollowTheOptions) {
    // A name that begins with "--" is written with its folder.
    morvane::test::writeBmp24(path("--a.bmp"), 2, 1, red);
    const RunResult dashed = run({"--depth=16", "./--a.bmp", "./--a.csv", "d.inc"});
    EXPECT_EQ(dashed.status, 0) << dashed.err;
    EXPECT_EQ(readFile(path("--a.csv")), "2,1\r\n 0 \r\n 9509 \r\n");
    // Unwritten, it is an option.
    EXPECT_EQ(run({"--a.bmp", "b.csv", "b.inc"}).status, 1);
    EXPECT_FALSE(exists("b.csv"));

    // An option after a name is a name: here the value list, at the default depth.
    const RunResult late = run({"a.bmp", "--depth=16", "a.inc"});
    EXPECT_EQ(late.status, 0) << late.err;
    EXPECT_EQ(readFile(path("--depth=16")).substr(0, 14), "103,3\r\n 22 \r\n ");
    EXPECT_EQ(readFile(path("a.inc")).find("hf_min"), std::string::npos);
}

TEST_F(DepthTest, HelpDescribesTheOption) {
    const RunResult r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--depth=16 IMAGE VALUES INCLUDE\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("hf_min and hf_max"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("./--name"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// An elevation model (signed 16-bit GeoTIFF with nodata, from GDAL): refused by the
// default mode with the option that reads it, read at full depth with its heights
// declared.
TEST_F(DepthTest, AnElevationModelIsReadOnlyAtFullDepth) {
    const std::string dem = MORVANE_SOURCE_DIR "/tests/fixtures/tiff/dem_int16_nodata.tif";
    const RunResult refused = run({dem, "o.csv", "o.inc"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "morvane: " + dem +
                               ": 16-bit signed integer samples: an elevation model, read with "
                               "--depth=16\n");
    EXPECT_FALSE(exists("o.csv") || exists("o.inc"));

    const RunResult read = run({"--depth=16", dem, "o.csv", "o.inc"});
    ASSERT_EQ(read.status, 0) << read.err;
    const std::string inc = readFile(path("o.inc"));
    EXPECT_EQ(inc.substr(0, inc.find("#declare hf_arr")),
              "#declare dimx=48;\r\n#declare dimy=32;\r\n#declare hf_min=-120;\r\n"
              "#declare hf_max=2440;\r\n");
    // The least height is 0, the greatest 65535, nodata 0.
    const std::string csv = readFile(path("o.csv"));
    EXPECT_NE(csv.find(" 65535 \r\n"), std::string::npos);
    EXPECT_NE(csv.find(" 0 \r\n"), std::string::npos);
}

}  // namespace
