// The BMP reader against a public conformance suite that lives beside the project:
// every file is decoded or refused as expected.tsv says, and every decoded pixel is
// compared with the suite's reference renderings.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/bmp_reader.h"
#include "platform/error.h"
#include "tests/support/picture_colours.h"
#include "tests/support/test_support.h"

#ifndef MORVANE_BMPSUITE_DIR
#define MORVANE_BMPSUITE_DIR "../shared/bmpsuite"
#endif

namespace morvane {
namespace {

using test::allColours;
using test::errorMessageOf;

const QString kSuiteDir = QStringLiteral(MORVANE_BMPSUITE_DIR);

struct SuiteRow {
    std::string file;      // relative to the suite, e.g. "g/pal8.bmp"
    std::string expected;  // decode, decode-or-error, error
    std::vector<std::string> references;  // empty for "-"
};

// Test names and failures show the file, not the bytes of the row.
void PrintTo(const SuiteRow& row, std::ostream* out) { *out << row.file; }

bool suitePresent() { return QFile::exists(kSuiteDir + QStringLiteral("/expected.tsv")); }

std::vector<SuiteRow> readRows() {
    std::vector<SuiteRow> rows;
    std::ifstream in((kSuiteDir + QStringLiteral("/expected.tsv")).toStdString());
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const QStringList fields = QString::fromStdString(line).split(QLatin1Char('\t'));
        if (fields.size() < 4) continue;
        SuiteRow row{fields[0].toStdString(), fields[2].toStdString(), {}};
        if (fields[3] != QStringLiteral("-"))
            for (const QString& ref : fields[3].split(QLatin1Char(',')))
                row.references.push_back(ref.toStdString());
        rows.push_back(row);
    }
    return rows;
}

std::vector<SuiteRow> rowsOrPlaceholder() {
    std::vector<SuiteRow> rows = suitePresent() ? readRows() : std::vector<SuiteRow>{};
    if (rows.empty()) rows.push_back(SuiteRow{"missing", "", {}});
    return rows;
}

// The file of the suite, or nothing when it cannot be read.
std::vector<std::uint8_t> readBytes(const std::string& relative) {
    const std::string bytes = test::readFile(kSuiteDir + QLatin1Char('/') + QString::fromStdString(relative));
    return {bytes.begin(), bytes.end()};
}

// Short segments at every start give the same colours as whole rows.
void expectSegmentsMatchRows(const Picture& picture, const std::vector<Colour>& colours) {
    const int w = picture.width();
    int mismatches = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x0 = 0; x0 < w; ++x0) {
            Colour segment[7];
            const int n = std::min(7, w - x0);
            picture.readRow(y, x0, n, segment);
            for (int i = 0; i < n; ++i)
                if (segment[i] != colours[static_cast<std::size_t>(y * w + x0 + i)]) ++mismatches;
        }
    EXPECT_EQ(mismatches, 0) << "segments of rows differ from whole rows";
}

int round16to8(int v) { return (v * 255 + 32767) / 65535; }

// How far a channel may stray from a reference that is not the rendering of the file's
// own values. rgb32-111110 is listed against the 8-bit rgb24.png, but its 11-bit values
// 357 and 1690 lie at 44.47 and 210.53, which round to 44 and 211 where the reference
// has 45 and 210; every other file is compared exactly.
int tolerance(const std::string& file, const std::string& reference) {
    return file == "q/rgb32-111110.bmp" && reference == "rgb24.png" ? 1 : 0;
}

// Empty when the picture equals the reference, else what differs.
std::string compareWithReference(const Picture& picture, const std::vector<Colour>& colours,
                                 const std::string& reference, int slack) {
    QImage ref(kSuiteDir + QStringLiteral("/reference/") + QString::fromStdString(reference));
    if (ref.isNull()) return reference + ": cannot be read";
    if (ref.width() != picture.width() || ref.height() != picture.height())
        return reference + ": size " + std::to_string(ref.width()) + "x" +
               std::to_string(ref.height()) + " but decoded " + std::to_string(picture.width()) +
               "x" + std::to_string(picture.height());
    const bool deep = ref.depth() == 64;
    ref = ref.convertToFormat(deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    for (int y = 0; y < ref.height(); ++y)
        for (int x = 0; x < ref.width(); ++x) {
            int r, g, b, a;
            if (deep) {
                const QRgba64 p = reinterpret_cast<const QRgba64*>(ref.constScanLine(y))[x];
                r = round16to8(p.red());
                g = round16to8(p.green());
                b = round16to8(p.blue());
                a = p.alpha();
            } else {
                const QRgb p = reinterpret_cast<const QRgb*>(ref.constScanLine(y))[x];
                r = qRed(p);
                g = qGreen(p);
                b = qBlue(p);
                a = qAlpha(p);
            }
            if (a == 0) continue;
            const Colour c = colours[static_cast<std::size_t>(y * ref.width() + x)];
            const auto off = [slack](int got, int want) { return std::abs(got - want) > slack; };
            if (off(c & 0xff, r) || off((c >> 8) & 0xff, g) || off((c >> 16) & 0xff, b)) {
                char text[160];
                std::snprintf(text, sizeof text,
                              ": pixel (%d, %d) is %d,%d,%d, reference %d,%d,%d", x, y, c & 0xff,
                              (c >> 8) & 0xff, (c >> 16) & 0xff, r, g, b);
                return reference + text;
            }
        }
    return {};
}

class BmpSuite : public ::testing::TestWithParam<SuiteRow> {};

// The file read from disk as the program reads it (rows taken from the file as they
// are asked for): the colours, or the error message.
std::vector<Colour> coloursFromFile(const std::string& file, const QString& name, QString* error) {
    const int fd = ::open((kSuiteDir + QLatin1Char('/') + QString::fromStdString(file)).toLocal8Bit().constData(),
                          O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("cannot open");
        return {};
    }
    std::vector<Colour> colours;
    try {
        const Picture picture = openBmp(fd, name);
        colours = allColours(picture);
    } catch (const Error& e) {
        *error = e.message();
    }
    ::close(fd);
    return colours;
}

TEST_P(BmpSuite, DecodesOrRefusesAsExpected) {
    if (!suitePresent()) GTEST_SKIP() << "BMP suite not found at " << kSuiteDir.toStdString();
    const SuiteRow& row = GetParam();
    const QString name = QString::fromStdString(row.file);
    const std::vector<std::uint8_t> bytes = readBytes(row.file);
    ASSERT_FALSE(bytes.empty()) << row.file << ": cannot be read";

    QString fileError;
    const std::vector<Colour> fromFile = coloursFromFile(row.file, name, &fileError);
    Picture picture;
    try {
        picture = decodeBmp(bytes, name);
    } catch (const Error& e) {
        EXPECT_EQ(fileError, e.message()) << row.file << ": refused otherwise when read from the file";
        EXPECT_NE(row.expected, "decode") << row.file << ": refused: " << e.what();
        EXPECT_TRUE(e.message().startsWith(name + QStringLiteral(": ")))
            << row.file << ": message does not name the file: " << e.what();
        return;
    }
    ASSERT_NE(row.expected, "error") << row.file << ": decoded but must be refused";

    const std::vector<Colour> colours = allColours(picture);
    EXPECT_TRUE(fileError.isEmpty() && fromFile == colours)
        << row.file << ": differs when read from the file " << fileError.toStdString();
    expectSegmentsMatchRows(picture, colours);
    if (row.references.empty()) {
        // No fixed rendering: the same file must give the same pixels every time.
        EXPECT_EQ(allColours(decodeBmp(bytes, name)), colours) << row.file << ": differs between runs";
        return;
    }
    std::string mismatches;
    for (const std::string& reference : row.references) {
        const std::string diff = compareWithReference(picture, colours, reference, tolerance(row.file, reference));
        if (diff.empty()) return;
        mismatches += "\n  " + diff;
    }
    ADD_FAILURE() << row.file << ": matches no reference:" << mismatches;
}

std::string rowName(const ::testing::TestParamInfo<SuiteRow>& info) {
    std::string name = info.param.file;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, BmpSuite, ::testing::ValuesIn(rowsOrPlaceholder()), rowName);

// Every BMP file of the suite has a row, so none goes unchecked.
TEST(BmpSuiteTable, ListsEveryFile) {
    if (!suitePresent()) GTEST_SKIP() << "BMP suite not found at " << kSuiteDir.toStdString();
    std::set<std::string> listed;
    for (const SuiteRow& row : readRows()) listed.insert(row.file);
    const QDir suite(kSuiteDir);
    int files = 0;
    // Suffixes are compared by hand: name filters would run regular expressions whose
    // JIT code valgrind cannot follow.
    QDirIterator it(kSuiteDir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(QStringLiteral(".bmp"))) continue;
        const std::string file = suite.relativeFilePath(path).toStdString();
        ++files;
        EXPECT_TRUE(listed.count(file)) << file << " has no row in expected.tsv";
    }
    EXPECT_EQ(files, static_cast<int>(listed.size()));
}

// The suite's one non-"BM" file is a related container that the loader does not hand
// to this reader; given to it anyway, it is refused as not a picture.
TEST(BmpSuiteTable, BitmapArrayIsNotTakenForABmp) {
    if (!suitePresent()) GTEST_SKIP() << "BMP suite not found at " << kSuiteDir.toStdString();
    const std::vector<std::uint8_t> bytes = readBytes("x/ba-bm.bmp");
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_FALSE(looksLikeBmp(bytes));
    EXPECT_EQ(errorMessageOf([&] { decodeBmp(bytes, QStringLiteral("ba-bm.bmp")); }),
              QStringLiteral("ba-bm.bmp: not a picture"));
}

}  // namespace
}  // namespace morvane
