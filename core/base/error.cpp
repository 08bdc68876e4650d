#include "core/base/error.h"

#include <cstring>

namespace morvane {

std::string systemReason(int err) { return std::strerror(err); }

std::string displayName(std::string_view name) { return name.empty() ? std::string("''") : std::string(name); }

void throwInt16Overflow(long long value, const char* what) {
    throw Error(concat("overflow: ", what, " ", value, " does not fit in 16 bits (at most 32767)"));
}

}  // namespace morvane
