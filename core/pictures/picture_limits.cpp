#include "core/pictures/picture_limits.h"

#include "core/base/error.h"

namespace morvane {

void checkSides(const std::string& name, std::int64_t width, std::int64_t height) {
    try {
        toInt16(width, "picture width");
        toInt16(height, "picture height");
    } catch (const Error& error) {
        throw Error(displayName(name) + ": " + error.message());
    }
}

void refuseUnbacked(const std::string& name, std::uint64_t bytes, std::uint64_t stored, const char* what,
                    std::int64_t width, std::int64_t height) {
    if (bytes <= kFreeBytes || bytes / kMaxExpansion <= stored) return;
    throw Error(displayName(name) + ": " + what + " too large: " + std::to_string(width) + " × " +
                std::to_string(height) + " from " + std::to_string(stored) + " bytes of data");
}

}  // namespace morvane
