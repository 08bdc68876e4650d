#pragma once

// A public test suite that lives beside the project (the BMP suite, PngSuite): where it
// is, whether the build requires it, and its table of expectations, expected.tsv.
// Without the suite its tests skip, saying so, unless the build requires it: then they
// fail. Header-only: the skip is GoogleTest's.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace morvane::test {

class Suite {
public:
    // `name` as messages give it, its folder, whether it must be there, and the
    // variable that makes the build require it.
    Suite(std::string name, std::string dir, bool required, std::string variable)
        : m_name(std::move(name)),
          m_dir(std::move(dir)),
          m_required(required),
          m_variable(std::move(variable)) {}

    const std::string& dir() const { return m_dir; }
    bool required() const { return m_required; }
    bool present() const { return std::filesystem::exists(m_dir + "/expected.tsv"); }
    std::string missing() const {
        return m_name + " not found at " + m_dir + " (set " + m_variable + " to require it)";
    }

    // The fields of each line of expected.tsv (separated by tabs), blank lines and
    // comments (#) left out.
    std::vector<std::vector<std::string>> table() const {
        std::vector<std::vector<std::string>> rows;
        std::ifstream in(m_dir + "/expected.tsv");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            rows.push_back(split(line, '\t'));
        }
        return rows;
    }

    static std::vector<std::string> split(const std::string& text, char separator) {
        std::vector<std::string> parts;
        std::istringstream in(text);
        std::string part;
        while (std::getline(in, part, separator)) parts.push_back(part);
        return parts;
    }

private:
    std::string m_name;
    std::string m_dir;
    bool m_required;
    std::string m_variable;
};

// The rows `parse` makes of the lines of the suite's table (none when the suite is
// absent); `parse(fields, &row)` leaves a line out by returning false.
template <class Row, class Parse>
std::vector<Row> parseTable(const Suite& suite, Parse parse) {
    std::vector<Row> rows;
    for (const std::vector<std::string>& fields : suite.table()) {
        Row row;
        if (parse(fields, &row)) rows.push_back(std::move(row));
    }
    return rows;
}

// `rows`, or just `placeholder` when there are none: a parameterised test needs a row
// to report its skip in.
template <class Row>
std::vector<Row> orPlaceholder(std::vector<Row> rows, Row placeholder) {
    if (rows.empty()) rows.push_back(std::move(placeholder));
    return rows;
}

}  // namespace morvane::test

// Ends the test when `suite` is absent: a skip, or a failure when it is required.
#define MORVANE_SKIP_OR_FAIL_WITHOUT(suite)                      \
    do {                                                         \
        if (!(suite).present()) {                                \
            if ((suite).required()) FAIL() << (suite).missing(); \
            GTEST_SKIP() << (suite).missing();                   \
        }                                                        \
    } while (false)
