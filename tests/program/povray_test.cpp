// A real client of the include file: POV-Ray parses it in a scene that writes hf_arr
// back out, and every value read back equals the picture's sample.

#include <gtest/gtest.h>

#include <fstream>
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

}  // namespace
