// A real client of the include file: POV-Ray parses it in a scene that writes hf_arr
// back out, and every value read back equals the picture's sample; at full depth the
// array is the relief POV-Ray's own height_field makes of the same file.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace {

const char kScene[] = R"(#version 3.7;
#include "pic.inc"
#fopen Out "values.txt" write
#write (Out, dimx, " ", dimy, "\n")
#for (R, 0, dimy - 1)
  #for (C, 0, dimx - 1)
    #write (Out, hf_arr[R][C], "\n")
  #end
#end
#fclose Out
camera { location <0, 0, -1> look_at <0, 0, 0> }
)";

bool runIn(const std::string& dir, const std::vector<std::string>& argv) {
    // POV-Ray's own files stay in the test's folder too. The limit is well inside the
    // test's own in CTest, so that a hang is reported here, naming the run.
    const morvane::test::RunResult r =
        morvane::test::runProgram(argv, morvane::test::optionsIn(dir, {{"HOME", dir}}, 60000));
    EXPECT_TRUE(r.finished) << argv[0] << " still running after 60 s";
    return r.finished && r.status == 0;
}

TEST(PovRay, ReadsTheArrayAsThePicturesSamples) {
    const std::string povray = morvane::test::findOnPath("povray");
    if (povray.empty()) GTEST_SKIP() << "povray is not installed";
    morvane::test::TempDir dir;
    // 103 columns (two segments), 4 rows, red unlike green and blue.
    const int w = 103, h = 4;
    const auto red = [](int x, int y) { return (x * 37 + y * 11) % 256; };
    morvane::test::writeBmp24(dir.file("pic.bmp"), w, h, red);
    ASSERT_TRUE(runIn(dir.path(), {MORVANE_EXECUTABLE, "pic.bmp", "pic.csv", "pic.inc"}));
    std::ofstream(dir.file("scene.pov")) << kScene;
    ASSERT_TRUE(runIn(dir.path(), {povray, "+Iscene.pov", "+Oscene.png", "+W8", "+H8", "-D", "-GA", "+FN"}));

    std::ifstream values(dir.file("values.txt"));
    int dimx = 0, dimy = 0;
    ASSERT_TRUE(values >> dimx >> dimy);
    EXPECT_EQ(dimx, w);
    EXPECT_EQ(dimy, h);
    // hf_arr[r] is picture row h - 1 - r: the bottom row comes first.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            double v = -1;
            ASSERT_TRUE(values >> v) << "at " << r << "," << c;
            EXPECT_EQ(v, red(c, h - 1 - r)) << "at " << r << "," << c;
        }
}

// At full depth: hf_min and hf_max, then for every element of hf_arr (row R from the
// bottom, column C) the element and the height of height_field { png } at the same
// vertex, traced from above (just inside at the edges, where a ray on the border
// misses), or "miss".
const char kReliefScene[] = R"(#version 3.7;
#include "pic.inc"
#declare HF = height_field { png "pic.png" }
#fopen Out "relief.txt" write
#write (Out, hf_min, " ", hf_max, " ", dimx, " ", dimy, "\n")
#for (R, 0, dimy - 1)
  #for (C, 0, dimx - 1)
    #declare X = min(max(C / (dimx - 1), 1e-7), 1 - 1e-7);
    #declare Z = min(max(R / (dimy - 1), 1e-7), 1 - 1e-7);
    #declare Normal = <0, 0, 0>;
    #declare Hit = trace(HF, <X, 2, Z>, <0, -1, 0>, Normal);
    #if (vlength(Normal) = 0)
      #write (Out, hf_arr[R][C], " miss\n")
    #else
      #write (Out, hf_arr[R][C], " ", str(Hit.y, 0, 9), "\n")
    #end
  #end
#end
#fclose Out
camera { location <0, 0, -1> look_at <0, 0, 0> }
)";

// A grey PNG of 16-bit samples sample(x, y) (y = 0 the top row), stored uncompressed.
std::vector<std::uint8_t> grey16Png(int w, int h, const std::function<int(int, int)>& sample) {
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < w; ++x) {
            raw.push_back(static_cast<std::uint8_t>(sample(x, y) >> 8));
            raw.push_back(static_cast<std::uint8_t>(sample(x, y) & 0xff));
        }
    }
    return morvane::test::pngFile(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 16, 0,
                                  morvane::test::zlibStored(raw));
}

TEST(PovRay, AFullDepthArrayIsTheReliefOfHeightField) {
    const std::string povray = morvane::test::findOnPath("povray");
    if (povray.empty()) GTEST_SKIP() << "povray is not installed";
    // POV-Ray makes the relief of a 16-bit PNG from its samples as stored (an 8-bit one
    // it reads through its gamma handling). The samples use all 16 bits, so that a
    // run that kept only 8 of them would show; a gentle slope and a sharp one side by
    // side.
    const int w = 9, h = 7;
    const auto sample = [](int x, int y) { return (x * 7919 + y * 30011 + 13) % 65536; };
    morvane::test::TempDir dir;
    ASSERT_TRUE(morvane::test::writeFile(dir.file("pic.png"), grey16Png(w, h, sample)));
    ASSERT_TRUE(runIn(dir.path(), {MORVANE_EXECUTABLE, "--depth=16", "pic.png", "pic.csv", "pic.inc"}));
    std::ofstream(dir.file("scene.pov")) << kReliefScene;
    ASSERT_TRUE(runIn(dir.path(), {povray, "+Iscene.pov", "+Oscene.png", "+W8", "+H8", "-D", "-GA", "+FN"}));

    std::ifstream relief(dir.file("relief.txt"));
    double least = -1, greatest = -1;
    int dimx = 0, dimy = 0;
    ASSERT_TRUE(relief >> least >> greatest >> dimx >> dimy);
    EXPECT_EQ(least, 0);
    EXPECT_EQ(greatest, 65535);
    ASSERT_EQ(dimx, w);
    ASSERT_EQ(dimy, h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            SCOPED_TRACE(testing::Message() << "row " << r << " from the bottom, column " << c);
            double element = -1;
            std::string height;
            ASSERT_TRUE(relief >> element >> height);
            // hf_arr[r] is picture row h - 1 - r, as height_field puts the bottom row at z = 0.
            EXPECT_EQ(element, sample(c, h - 1 - r));
            ASSERT_NE(height, "miss");
            // height_field's height for a sample v is v / 65536: traced, it is the
            // element's level to within half a level (a run at 8 bits is off by up to 128).
            EXPECT_NEAR(std::stod(height) * 65536, element, 0.5);
        }
}

}  // namespace
