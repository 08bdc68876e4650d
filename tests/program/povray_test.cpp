// A real client of the include file: POV-Ray parses it in a scene that writes hf_arr
// back out, and every value read back equals the picture's sample.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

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

bool runIn(const QString& dir, const QString& program, const QStringList& args) {
    QProcess process;
    process.setWorkingDirectory(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir);  // POV-Ray's own files stay in the test's folder too
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

TEST(PovRay, ReadsTheArrayAsThePicturesSamples) {
    const QString povray = QStandardPaths::findExecutable("povray");
    if (povray.isEmpty()) GTEST_SKIP() << "povray is not installed";
    QTemporaryDir dir;
    // 103 columns (two segments), 4 rows, red unlike green and blue.
    const int w = 103, h = 4;
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, 17, 250));
    ASSERT_TRUE(image.save(dir.filePath("pic.png")));
    ASSERT_TRUE(runIn(dir.path(), MORVANE_EXECUTABLE, {"pic.png", "pic.csv", "pic.inc"}));
    std::ofstream(dir.filePath("scene.pov").toStdString()) << kScene;
    ASSERT_TRUE(runIn(dir.path(), povray,
                      {"+Iscene.pov", "+Oscene.png", "+W8", "+H8", "-D", "-GA", "+FN"}));

    std::ifstream values(dir.filePath("values.txt").toStdString());
    int dimx = 0, dimy = 0;
    ASSERT_TRUE(values >> dimx >> dimy);
    EXPECT_EQ(dimx, w);
    EXPECT_EQ(dimy, h);
    // hf_arr[r] is picture row h - 1 - r: the bottom row comes first.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            double v = -1;
            ASSERT_TRUE(values >> v) << "at " << r << "," << c;
            EXPECT_EQ(v, qRed(image.pixel(c, h - 1 - r))) << "at " << r << "," << c;
        }
}

}  // namespace
