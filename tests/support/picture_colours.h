#pragma once

// What tests of pictures compare: every colour of a picture, and the message of the
// error a call throws. Header-only: these need the picture and error types, which the
// shared test-support library (linked by tests without the core library) does not.

#include <cstddef>
#include <utility>
#include <vector>

#include <QString>

#include "platform/error.h"
#include "platform/picture.h"

namespace morvane::test {

// The picture's width × height colours, row by row from the top, each row read whole.
inline std::vector<Colour> allColours(const Picture& picture) {
    const auto w = static_cast<std::size_t>(picture.width());
    std::vector<Colour> colours(w * static_cast<std::size_t>(picture.height()));
    for (int y = 0; y < picture.height(); ++y)
        picture.readRow(y, 0, picture.width(), colours.data() + static_cast<std::size_t>(y) * w);
    return colours;
}

// The message of the Error that f() throws, or "<no error>" when it returns normally.
// Other exceptions pass through.
template <class F>
QString errorMessageOf(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (const Error& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

}  // namespace morvane::test
