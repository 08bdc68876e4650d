#pragma once

// What a terminal shows of the bytes written to it, as lines of text: a carriage return
// goes to the start of the line, a line feed to the next line, ESC [ K erases to the end
// of the line, and other bytes are written over what the line held. The last line is
// the one the cursor is on ("" after a final line feed).

#include <algorithm>
#include <string>
#include <vector>

namespace morvane::test {

inline std::vector<std::string> screenLines(const std::string& shown) {
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        std::string& line = lines.back();
        const char c = shown[i];
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (c == '\033' && shown.compare(i, 3, "\033[K") == 0) {
            line.resize(std::min(line.size(), column));
            i += 2;
        } else {
            if (column < line.size())
                line[column] = c;
            else
                line.append(column - line.size(), ' ').push_back(c);
            ++column;
        }
    }
    return lines;
}

}  // namespace morvane::test
