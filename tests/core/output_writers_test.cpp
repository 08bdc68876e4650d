#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "core/base/error.h"
#include "core/conversion/include_writer.h"
#include "core/conversion/value_list_writer.h"
#include "core/files/text_file.h"
#include "tests/support/test_support.h"

namespace {

using morvane::IncludeWriter;
using morvane::StringSink;
using morvane::ValueListWriter;
using morvane::test::countOf;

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

// Full depth: every value 0 ... 65535 once, in an order that puts texts of every
// length side by side, in both files' forms; the header declares the scale after dimy.
TEST(OutputWriters, FullDepthSamplesInTheSameForms) {
    const int w = 256, h = 256;
    std::vector<std::vector<std::uint16_t>> rows(h, std::vector<std::uint16_t>(w));
    for (int i = 0; i < w * h; ++i)
        rows[i / w][i % w] = static_cast<std::uint16_t>(static_cast<unsigned>(i) * 40503u % 65536u);
    StringSink incSink, csvSink;
    IncludeWriter inc(incSink);
    ValueListWriter csv(csvSink);
    inc.writeHeader(w, h, morvane::SampleScale{"-12.5", "2440"});
    csv.writeHeader(w, h);
    std::string expectedInc =
        "#declare dimx=256;\r\n#declare dimy=256;\r\n#declare hf_min=-12.5;\r\n#declare "
        "hf_max=2440;\r\n"
        "#declare hf_arr =\r\n array[dimy][dimx]\r\n {\r\n";
    std::string expectedCsv = "256,256\r\n";
    for (int i = 0; i < h; ++i) {
        inc.beginRow();
        // In pieces of several lengths, as segments come.
        for (int x = 0; x < w;) {
            const int n = std::min(1 + (x + i) % 100, w - x);
            inc.addDeepSamples(rows[i].data() + x, n);
            csv.writeDeepSamples(rows[i].data() + x, n);
            x += n;
        }
        inc.endRow(h - 1 - i);
        expectedInc += "  {";
        for (int x = 0; x < w; ++x) {
            expectedInc += std::to_string(rows[i][x]) + (x + 1 < w ? "," : "");
            expectedCsv += " " + std::to_string(rows[i][x]) + " \r\n";
        }
        expectedInc += i + 1 < h ? "},\r\n" : "}\r\n";
    }
    inc.writeClosing();
    inc.flush();
    csv.flush();
    EXPECT_EQ(incSink.text(), expectedInc + " }\r\n");
    EXPECT_EQ(csvSink.text(), expectedCsv);
}

// A flush in the middle of a row line (as after an error) hands over only finished
// lines; the row line still arrives whole once it is finished, also when it outgrows
// the buffer.
TEST(OutputWriters, RowLineReachesTheSinkOnlyWhenFinished) {
    StringSink sink;
    IncludeWriter inc(sink);
    inc.writeHeader(2, 1);
    const std::string header =
        "#declare dimx=2;\r\n#declare dimy=1;\r\n#declare hf_arr =\r\n array[dimy][dimx]\r\n {\r\n";
    inc.beginRow();
    inc.addSample(5);
    inc.flush();
    EXPECT_EQ(sink.text(), header);
    for (int i = 0; i < 700000; ++i) inc.addSample(6);
    inc.endRow(0);
    inc.flush();
    EXPECT_EQ(
        sink.text(), header + "  {5," + [] {
            std::string sixes;
            for (int i = 0; i < 700000; ++i) sixes += "6,";
            sixes.back() = '}';
            return sixes;
        }() + "\r\n");
}

// A sink that records every chunk it is handed, in order. Its write number `failAt`
// (1 = the first) fails after taking its first `taken` bytes, as a disk that fills up
// does; later writes succeed again.
class FlakySink : public morvane::OutputSink {
public:
    FlakySink(int failAt, std::size_t taken) : m_failAt(failAt), m_taken(taken) {}
    void write(const char* data, std::size_t size) override {
        handed.emplace_back(data, size);
        if (static_cast<int>(handed.size()) != m_failAt) {
            received.append(data, size);
            return;
        }
        received.append(data, std::min(size, m_taken));
        throw morvane::Error("cannot write x: No space left on device");
    }
    std::vector<std::string> handed;  // every chunk, also the one that failed
    std::string received;             // what reached the file

private:
    int m_failAt;
    std::size_t m_taken;
};

// Drives one writer through a run of kWidth × kHeight samples: the header and an
// explicit flush, then the rows in two halves (the buffer hands chunks over by itself
// as it fills), with an explicit flush halfway through row 1 as after an error, then
// the end and a last flush. Every failure is caught and noted with the step it
// happened in ("header", "row 7", "mid-row", "end"), and the run goes on.
constexpr int kWidth = 1000, kHeight = 400;
int sampleAt(int x, int y) { return (x * 7 + y * 13) % 256; }

template <class Writer>
std::vector<std::string> drive(Writer& writer) {
    constexpr bool inc = std::is_same_v<Writer, IncludeWriter>;
    std::vector<std::string> failures;
    const auto step = [&failures](const std::string& where, auto&& f) {
        try {
            f();
        } catch (const morvane::Error&) {
            failures.push_back(where);
        }
    };
    step("header", [&] {
        writer.writeHeader(kWidth, kHeight);
        writer.flush();
    });
    std::vector<std::int32_t> samples(kWidth);
    for (int y = kHeight - 1; y >= 0; --y) {
        const std::string row = "row " + std::to_string(kHeight - 1 - y);
        for (int x = 0; x < kWidth; ++x) samples[static_cast<std::size_t>(x)] = sampleAt(x, y);
        const auto half = [&](int from) {
            if constexpr (inc)
                writer.addSamples(samples.data() + from, kWidth / 2);
            else
                writer.writeSamples(samples.data() + from, kWidth / 2);
        };
        step(row, [&] {
            if constexpr (inc) writer.beginRow();
            half(0);
        });
        if (y == kHeight - 2) step("mid-row", [&] { writer.flush(); });
        step(row, [&] {
            half(kWidth / 2);
            if constexpr (inc) writer.endRow(y);
        });
    }
    step("end", [&] {
        if constexpr (inc) writer.writeClosing();
        writer.flush();
    });
    return failures;
}

// The sink fails at the header, at a flush in the middle of a row line, at a chunk
// handed over as the buffer fills, and at the last flush. Each time: the failure is
// reported once, where it happened; the chunks handed over, the failed one included,
// are the whole file once, in order (nothing handed over twice, a row line never cut);
// and the file lacks just what the failed write did not take.
TEST(OutputWriters, ASinkFailureLosesOnlyTheFailedChunk) {
    const auto [wholeInc, wholeCsv] = [] {
        StringSink incSink, csvSink;
        IncludeWriter inc(incSink);
        ValueListWriter csv(csvSink);
        EXPECT_TRUE(drive(inc).empty());
        EXPECT_TRUE(drive(csv).empty());
        return std::pair{incSink.text(), csvSink.text()};
    }();
    // The include file is 1.6 MB and the value list 2.4 MB: the buffer hands one chunk
    // (two) over by itself, at the end of the row that fills it (where = nullptr).
    const struct {
        bool inc;
        int failAt;
        std::size_t taken;
        const char* where;
    } cases[] = {
        {true, 1, 0, "header"},   {true, 1, 10, "header"},  {true, 2, 17, "mid-row"},
        {true, 3, 4096, nullptr}, {true, 4, 1, "end"},      {false, 1, 3, "header"},
        {false, 2, 0, "mid-row"}, {false, 3, 999, nullptr}, {false, 4, 1, nullptr},
        {false, 5, 7, "end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.inc ? "include file" : "value list") << ", write "
                                        << c.failAt << " fails after " << c.taken << " bytes");
        FlakySink sink(c.failAt, c.taken);
        std::vector<std::string> failures;
        if (c.inc) {
            IncludeWriter writer(sink);
            failures = drive(writer);
        } else {
            ValueListWriter writer(sink);
            failures = drive(writer);
        }
        ASSERT_GE(sink.handed.size(), static_cast<std::size_t>(c.failAt));
        std::string all, expected;
        std::size_t failedEnd = 0;
        for (std::size_t i = 0; i < sink.handed.size(); ++i) {
            all += sink.handed[i];
            expected += static_cast<int>(i) + 1 == c.failAt ? sink.handed[i].substr(0, c.taken)
                                                            : sink.handed[i];
            if (static_cast<int>(i) < c.failAt) failedEnd += sink.handed[i].size();
        }
        const std::string& whole = c.inc ? wholeInc : wholeCsv;
        // A chunk handed over as the buffer fills fails the step that wrote its last
        // line: a row line of the include file, a sample of the value list (after 5 and
        // 1 header lines).
        const auto lines =
            static_cast<long>(countOf(std::string_view(whole).substr(0, failedEnd), '\n'));
        const long row = c.inc ? lines - 6 : (lines - 2) / kWidth;
        EXPECT_EQ(failures,
                  std::vector<std::string>{c.where ? c.where : "row " + std::to_string(row)});
        EXPECT_TRUE(all == whole) << "handed over " << all.size() << " bytes of " << whole.size();
        EXPECT_TRUE(sink.received == expected) << "received " << sink.received.size() << " bytes";
        // Every chunk but the last ends with a whole line.
        for (std::size_t i = 0; i + 1 < sink.handed.size(); ++i)
            EXPECT_EQ(sink.handed[i].substr(sink.handed[i].size() - 2), "\r\n") << "chunk " << i;
    }
}

}  // namespace
