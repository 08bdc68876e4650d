#pragma once

// What tests of pictures compare: every colour of a picture, what reading one gave, and
// the message of the error a call throws.

#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/pictures/picture.h"

namespace morvane::test {

// The picture's width × height colours, row by row from the top, each row read whole.
inline std::vector<Colour> allColours(const Picture& picture) {
    const auto w = static_cast<std::size_t>(picture.width());
    std::vector<Colour> colours(w * static_cast<std::size_t>(picture.height()));
    for (int y = 0; y < picture.height(); ++y)
        picture.readRow(y, 0, picture.width(), colours.data() + static_cast<std::size_t>(y) * w);
    return colours;
}

// The reds of allColours(picture).
inline std::vector<int> allReds(const Picture& picture) {
    std::vector<int> reds;
    for (const Colour c : allColours(picture)) reds.push_back(c & 0xff);
    return reds;
}

// What reading a picture gave: its size and colours, or the message of its Error.
struct Outcome {
    std::string error;  // empty when decoded
    int width = 0;
    int height = 0;
    std::vector<Colour> colours;  // allColours
};

// The outcome of read(), a function that returns a Picture. Other exceptions pass
// through.
template <class Read>
Outcome outcomeOf(Read&& read) {
    Outcome o;
    try {
        const Picture picture = std::forward<Read>(read)();
        o.width = picture.width();
        o.height = picture.height();
        o.colours = allColours(picture);
    } catch (const Error& e) {
        o.error = e.message();
    }
    return o;
}

// The Error that f() throws: its kind and message; "<no error>" (of kind plain) when f
// returns normally. Other exceptions pass through.
struct Thrown {
    ErrorKind kind = ErrorKind::plain;
    std::string message = "<no error>";
};

template <class F>
Thrown errorOf(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (const Error& e) {
        return {e.kind(), e.message()};
    }
    return {};
}

// The message of the Error that f() throws, or "<no error>" when it returns normally.
// Other exceptions pass through.
template <class F>
std::string errorMessageOf(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (const Error& e) {
        return e.message();
    }
    return "<no error>";
}

}  // namespace morvane::test

namespace morvane {

// How GoogleTest shows an ErrorKind.
inline void PrintTo(ErrorKind kind, std::ostream* out) {
    static constexpr const char* kNames[] = {"plain",    "notPicture",  "damaged",    "truncated",
                                             "tooLarge", "unsupported", "inputOutput"};
    *out << kNames[static_cast<int>(kind)];
}

}  // namespace morvane
