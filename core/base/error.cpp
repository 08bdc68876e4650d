#include "core/base/error.h"

#include <cstring>
#include <utility>

namespace morvane {

std::string systemReason(int err) { return std::strerror(err); }

std::string displayName(std::string_view name) {
    return name.empty() ? std::string("''") : std::string(name);
}

Error fileError(std::string_view name, std::string_view reason) {
    std::string message = displayName(name);
    message += ": ";
    message += reason;
    return Error(std::move(message));
}

void throwInt16Overflow(long long value, const char* what) {
    throw Error(concat("overflow: ", what, " ", value, " does not fit in 16 bits (at most 32767)"));
}

}  // namespace morvane
