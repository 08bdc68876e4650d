// The PNG reader against PngSuite, which lives beside the project: every file is
// decoded to the samples of its reference, or refused with one Error naming it, as
// expected.tsv says. Each file is read from disk and from memory, which must agree.

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/error.h"
#include "core/pictures/readers/png_reader.h"
#include "tests/support/picture_colours.h"
#include "tests/support/reader_files.h"
#include "tests/support/suite.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

using test::Outcome;
using test::outcomeOf;

// Reads the suite's table into rows and runs one parameterised test for each, named after its
// file. The test decodes the PNG once through an open file and once from a byte buffer, compares
// the two outcomes, and then holds the one from the file against a refusal or the grey samples of
// a PGM. A separate test compares the table with the directory. Rows are read when gtest registers
// the tests, before any of them runs, so the absence of the suite is dealt with inside the tests.
const test::Suite kSuite("PngSuite", MORVANE_PNGSUITE_DIR, MORVANE_PNGSUITE_REQUIRED, "MORVANE_PNGSUITE_DIR");
// Must stay below kSuite: objects of one file are initialised in order of declaration, and dir()
// needs a constructed suite.
const std::string& kSuiteDir = kSuite.dir();
constexpr int kSuiteFiles = 175;

struct SuiteRow {
    std::string file;       // relative to the suite, e.g. "png/basn0g01.png"
    std::string want;       // decode or error
    std::string reference;  // e.g. "reference/basn0g01.pgm"; "-" for errors
};

// Test names and failures show the file, not the bytes of the row.
void PrintTo(const SuiteRow& row, std::ostream* out) { *out << row.file; }

// A short row gets empty strings for its missing columns instead of an index out of range; an
// empty `want` then fails the test as an unknown expectation.
std::vector<SuiteRow> readRows() {
    return test::parseTable<SuiteRow>(kSuite, [](const std::vector<std::string>& fields, SuiteRow* row) {
        const auto field = [&fields](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
        *row = {field(0), field(1), field(2)};
        return true;
    });
}

// A binary 8-bit PGM (P5, maxval 255), top row first. False when it is not one.
bool readPgm(const std::string& path, int* w, int* h, std::vector<int>* samples) {
    const std::string bytes = test::readFile(path);
    std::size_t at = 0;
    // Skips white space and comments, then reads digits from `at`; -1 means there were none. For
    // "P5\n# x\n4 2\n255\n" the three calls give 4, 2 and 255 and leave `at` on the last newline.
    const auto number = [&]() {
        while (at < bytes.size()) {
            if (bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            } else if (std::isspace(static_cast<unsigned char>(bytes[at]))) {
                ++at;
            } else {
                break;
            }
        }
        long value = -1;
        while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])))
            value = (value < 0 ? 0 : value * 10) + (bytes[at++] - '0');
        return value;
    };
    if (bytes.rfind("P5", 0) != 0) return false;
    at = 2;
    // Declarators are initialised from left to right, so the three calls take the numbers in file
    // order.
    const long width = number(), height = number(), max = number();
    if (width <= 0 || height <= 0 || max != 255 || at >= bytes.size()) return false;
    ++at;  // the one white-space character before the samples
    const auto count = static_cast<std::size_t>(width * height);
    // The length must be exact: 4 × 2 needs 8 bytes after the header, and one more or less is
    // refused. The outputs are still untouched here.
    if (bytes.size() - at != count) return false;
    *w = static_cast<int>(width);
    *h = static_cast<int>(height);
    samples->clear();
    for (std::size_t i = 0; i < count; ++i)
        samples->push_back(static_cast<unsigned char>(bytes[at + i]));
    return true;
}

class PngSuite : public ::testing::TestWithParam<SuiteRow> {};

TEST_P(PngSuite, DecodesToTheReferenceOrIsRefused) {
    MORVANE_SKIP_OR_FAIL_WITHOUT(kSuite);
    const SuiteRow& row = GetParam();
    const std::string path = kSuiteDir + "/" + row.file;
    const std::string bytes = test::readFile(path);
    ASSERT_FALSE(bytes.empty()) << row.file << ": cannot be read";

    // Both ways get row.file as the name, not the path, or their messages could not be equal.
    const Outcome fromFile = outcomeOf([&] { return test::readOpenFile(path, row.file, readPng); });
    const Outcome fromMemory = outcomeOf([&] {
        return decodePng({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                         row.file);
    });
    EXPECT_EQ(fromMemory.error, fromFile.error) << row.file << ": file and memory differ";
    EXPECT_TRUE(fromMemory.colours == fromFile.colours) << row.file << ": file and memory differ";

    if (row.want == "error") {
        ASSERT_FALSE(fromFile.error.empty()) << row.file << ": decoded but must be refused";
        EXPECT_EQ(fromFile.error.rfind(row.file + ": ", 0), 0u)
            << row.file << ": the message does not name the file: " << fromFile.error;
        EXPECT_EQ(fromFile.error.find('\n'), std::string::npos)
            << row.file << ": more than one line: " << fromFile.error;
        // Error rows have no reference, so they must not reach readPgm.
        return;
    }
    ASSERT_EQ(row.want, "decode") << row.file << ": unknown expectation in expected.tsv";
    ASSERT_EQ(fromFile.error, "") << row.file << ": refused";

    int w = 0, h = 0;
    std::vector<int> reference;
    ASSERT_TRUE(readPgm(kSuiteDir + "/" + row.reference, &w, &h, &reference))
        << row.reference << ": not a binary 8-bit PGM";
    // Sizes come first because the loop indexes the colours by the reference's length, w * h.
    ASSERT_EQ(fromFile.width, w) << row.file;
    ASSERT_EQ(fromFile.height, h) << row.file;
    int mismatches = 0;
    std::string first;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const int red = fromFile.colours[i] & 0xff;
        // The count goes up only on a difference, as && stops before it otherwise, and `first`
        // keeps the earliest one. With w 32, i 33 is reported as (1, 1).
        if (red != reference[i] && mismatches++ == 0)
            first = "(" + std::to_string(i % static_cast<std::size_t>(w)) + ", " +
                    std::to_string(i / static_cast<std::size_t>(w)) + ") is " +
                    std::to_string(red) + ", reference " + std::to_string(reference[i]);
    }
    EXPECT_EQ(mismatches, 0) << row.file << ": " << mismatches << " samples differ, first "
                             << first;
}

std::string rowName(const ::testing::TestParamInfo<SuiteRow>& info) {
    const std::string& file = info.param.file;
    return test::identifier(file.starts_with("png/") ? file.substr(4) : file);
}

INSTANTIATE_TEST_SUITE_P(Files, PngSuite, ::testing::ValuesIn(test::orPlaceholder(readRows(), {"missing", "", ""})),
                         rowName);

// Every PNG file of the suite has a row, so none goes unchecked.
TEST(PngSuiteTable, ListsEveryFile) {
    // Comes before the directory is opened, since directory_iterator throws on a missing one.
    MORVANE_SKIP_OR_FAIL_WITHOUT(kSuite);
    // A set drops repeated rows, so 175 rows with one repeated give 174 and fail below. When all
    // the checks hold, rows and files are the same set.
    std::set<std::string> listed;
    for (const SuiteRow& row : readRows()) listed.insert(row.file);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kSuiteDir + "/png")) {
        if (entry.path().extension() != ".png") continue;
        const std::string file = "png/" + entry.path().filename().string();
        ++files;
        EXPECT_TRUE(listed.count(file)) << file << " has no row in expected.tsv";
    }
    EXPECT_EQ(files, kSuiteFiles);
    EXPECT_EQ(listed.size(), static_cast<std::size_t>(kSuiteFiles));
}

}  // namespace
}  // namespace morvane
