#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion/include_writer.h"
#include "conversion/value_list_writer.h"
#include "platform/error.h"

namespace {

using morvane::IncludeWriter;
using morvane::StringSink;
using morvane::ValueListWriter;

// Writes rows (bottom row first, as the run reads them) through both writers.
std::pair<std::string, std::string> write(int w, const std::vector<std::vector<int>>& rows) {
    StringSink incSink, csvSink;
    IncludeWriter inc(incSink);
    ValueListWriter csv(csvSink);
    const int h = static_cast<int>(rows.size());
    inc.writeHeader(w, h);
    csv.writeHeader(w, h);
    for (int i = 0; i < h; ++i) {
        inc.beginRow();
        for (int s : rows[static_cast<std::size_t>(i)]) {
            inc.addSample(s);
            csv.writeSample(s);
        }
        inc.endRow(h - 1 - i);
    }
    inc.writeClosing();
    inc.flush();
    csv.flush();
    return {incSink.text(), csvSink.text()};
}

TEST(OutputWriters, ThreeByTwoExample) {
    const auto [inc, csv] = write(3, {{1, 2, 3}, {4, 5, 6}});
    EXPECT_EQ(inc,
              "#declare dimx=3;\r\n#declare dimy=2;\r\n#declare hf_arr =\r\n array[dimy][dimx]\r\n"
              " {\r\n  {1,2,3},\r\n  {4,5,6}\r\n }\r\n");
    EXPECT_EQ(csv, "3,2\r\n 1 \r\n 2 \r\n 3 \r\n 4 \r\n 5 \r\n 6 \r\n");
}

TEST(OutputWriters, SingleSampleHasNoTrailingComma) {
    const auto [inc, csv] = write(1, {{7}});
    EXPECT_EQ(inc,
              "#declare dimx=1;\r\n#declare dimy=1;\r\n#declare hf_arr =\r\n array[dimy][dimx]\r\n"
              " {\r\n  {7}\r\n }\r\n");
    EXPECT_EQ(csv, "1,1\r\n 7 \r\n");
}

TEST(OutputWriters, SampleTextsAtTheEdges) {
    const auto [inc, csv] = write(6, {{0, 9, 10, 255, -1, 256}});
    EXPECT_NE(inc.find("\r\n  {0,9,10,255,-1,256}\r\n }\r\n"), std::string::npos) << inc;
    EXPECT_EQ(csv, "6,1\r\n 0 \r\n 9 \r\n 10 \r\n 255 \r\n-1 \r\n 256 \r\n");
}

TEST(OutputWriters, LargeOutputReachesTheSinkWhole) {
    // Several times the writers' buffer: nothing lost or doubled at chunk edges.
    const int w = 1000, h = 400;
    std::vector<std::vector<int>> rows(h, std::vector<int>(w));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) rows[y][x] = (x * 7 + y * 13) % 256;
    const auto [inc, csv] = write(w, rows);
    std::size_t lines = 0;
    for (char c : csv) lines += c == '\n';
    EXPECT_EQ(lines, 1u + static_cast<std::size_t>(w) * h);
    std::string lastRow = "  {";
    for (int x = 0; x < w; ++x) lastRow += std::to_string(rows[h - 1][x]) + ",";
    lastRow.back() = '}';
    EXPECT_EQ(inc.substr(inc.size() - lastRow.size() - 6), lastRow + "\r\n }\r\n");
}

// A flush in the middle of a row line (as after an error) hands over only finished
// lines; the row line still arrives whole once it is finished, also when it outgrows
// the buffer.
TEST(OutputWriters, RowLineReachesTheSinkOnlyWhenFinished) {
    StringSink sink;
    IncludeWriter inc(sink);
    inc.writeHeader(2, 1);
    const std::string header = "#declare dimx=2;\r\n#declare dimy=1;\r\n#declare hf_arr =\r\n array[dimy][dimx]\r\n {\r\n";
    inc.beginRow();
    inc.addSample(5);
    inc.flush();
    EXPECT_EQ(sink.text(), header);
    for (int i = 0; i < 700000; ++i) inc.addSample(6);
    inc.endRow(0);
    inc.flush();
    EXPECT_EQ(sink.text(), header + "  {5," + [] {
        std::string sixes;
        for (int i = 0; i < 700000; ++i) sixes += "6,";
        sixes.back() = '}';
        return sixes;
    }() + "\r\n");
}

// A sink that fails after a given number of bytes, as a full disk does.
class FailingSink : public morvane::OutputSink {
public:
    explicit FailingSink(std::size_t room) : m_room(room) {}
    void write(const char*, std::size_t size) override {
        if (size > m_room) throw morvane::Error(QStringLiteral("cannot write x: No space left on device"));
        m_room -= size;
    }

private:
    std::size_t m_room;
};

// A sink whose first write fails after taking part of the bytes, as a disk that
// fills up does; it counts what it is handed afterwards.
class FailOnceSink : public morvane::OutputSink {
public:
    void write(const char*, std::size_t size) override {
        if (m_failed) {
            handedAgain += size;
            return;
        }
        m_failed = true;
        throw morvane::Error(QStringLiteral("cannot write x: No space left on device"));
    }
    std::size_t handedAgain = 0;

private:
    bool m_failed = false;
};

TEST(OutputWriters, AFailedWriteIsNeverHandedOverAgain) {
    FailOnceSink incSink, csvSink;
    IncludeWriter inc(incSink);
    ValueListWriter csv(csvSink);
    inc.writeHeader(2, 1);
    csv.writeHeader(2, 1);
    EXPECT_THROW(inc.flush(), morvane::Error);
    EXPECT_THROW(csv.flush(), morvane::Error);
    inc.flush();
    csv.flush();
    EXPECT_EQ(incSink.handedAgain, 0u);
    EXPECT_EQ(csvSink.handedAgain, 0u);
}

TEST(OutputWriters, SinkFailureSurfacesAtFlushOrEarlier) {
    FailingSink sink(10);
    ValueListWriter csv(sink);
    csv.writeHeader(3, 3);
    for (int i = 0; i < 9; ++i) csv.writeSample(i);
    EXPECT_THROW(csv.flush(), morvane::Error);
}

}  // namespace
