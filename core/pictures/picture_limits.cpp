/*
 * Checks a picture's claimed sides and buffer sizes by arithmetic alone, throwing errors that
 * carry the file's name; both buffer checks end in one comparison.
 */
#include "core/pictures/picture_limits.h"

#include "core/base/error.h"

namespace morvane {

void checkSides(const std::string& name, std::int64_t width, std::int64_t height) {
    try {
        toInt16(width, "picture width");
        toInt16(height, "picture height");
    } catch (const Error& error) {
        // The range error knows only the side, so it is rethrown with the file's name in front.
        throw fileError(name, error.message());
    }
}

void refuseUnbacked(const std::string& name, std::uint64_t bytes, std::uint64_t stored,
                    const char* what, std::int64_t width, std::int64_t height) {
    refuseUnproducible(name, bytes, bytes, stored, kMaxExpansion, what, width, height);
}

void refuseUnproducible(const std::string& name, std::uint64_t bytes, std::uint64_t produced,
                        std::uint64_t stored, std::uint64_t expansion, const char* what,
                        std::int64_t width, std::int64_t height) {
    // Dividing avoids the overflow that stored * expansion could give, and rounds down in the
    // file's favour: at expansion 1032, 100000 stored bytes pass up to 103201031 produced.
    // expansion must not be 0.
    if (bytes <= kFreeBytes || produced / expansion <= stored) return;
    throw fileError(name, concat(what, " too large: ", width, " × ", height, " from ", stored,
                                 " bytes of data"));
}

}  // namespace morvane
