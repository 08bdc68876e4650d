#pragma once

// The body every harness shares: the input is decoded, never to the null picture, and
// then read in full (read_every_row.h), or refused with one line that names the input
// ("fuzz.<ext>: ..."); anything else aborts. A reader with an entry point for bytes in
// memory besides the one for files must give both the same outcome.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/pictures/picture.h"
#include "core/pictures/readers/load_options.h"
#include "fuzz/memory_file.h"
#include "fuzz/read_every_row.h"

namespace morvane::fuzz {

// What one decoding gave: a picture, or the message of its refusal.
struct Outcome {
    Picture picture;
    std::string error;  // empty when decoded
};

// The outcome of decode(), which returns a Picture or throws an Error; any other
// outcome aborts.
template <class Decode>
Outcome outcomeOf(const std::string& name, Decode&& decode) {
    Outcome o;
    try {
        o.picture = decode();
    } catch (const Error& e) {
        const std::string& message = e.message();
        if (!message.starts_with(name + ": ") || message.find('\n') != std::string::npos)
            std::abort();
        o.error = message;
        return o;
    }
    if (o.picture.isNull()) std::abort();
    return o;
}

// The input as a file named `name`, read by read(fd, name, options); returns the
// outcome, the picture read in full. A run that wants only the reds (one without a
// window) must give the same refusal, or the same reds.
template <class Read>
Outcome fromFile(const std::uint8_t* data, std::size_t size, const std::string& name, Read&& read) {
    const int fd = fileWith(data, size);
    Outcome o = outcomeOf(name, [&] { return read(fd, name, LoadOptions{}); });
    if (o.error.empty()) readEveryRow(o.picture);
    const Outcome reds = outcomeOf(name, [&] { return read(fd, name, LoadOptions{false, false}); });
    if (reds.error != o.error) std::abort();
    if (o.error.empty()) expectSameRows(o.picture, reds.picture, 0xff);
    return o;
}

// The input decoded from memory by decode(bytes, name, {}) and read from a file by
// read(fd, name, {}): the same picture or the same refusal, whose message is returned
// (empty when decoded).
template <class Decode, class Read>
std::string fromMemoryAndFile(const std::uint8_t* data, std::size_t size, const std::string& name,
                              Decode&& decode, Read&& read) {
    const Outcome memory = outcomeOf(name, [&] {
        return decode(std::span<const std::uint8_t>(data, size), name, LoadOptions{});
    });
    const int fd = fileWith(data, size);
    const Outcome file = outcomeOf(name, [&] { return read(fd, name, LoadOptions{}); });
    if (memory.error != file.error) std::abort();
    if (!memory.error.empty()) return memory.error;
    readEveryRow(memory.picture);
    expectSameRows(memory.picture, file.picture);
    return {};
}

}  // namespace morvane::fuzz
