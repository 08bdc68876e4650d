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
#include <type_traits>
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

// read(fd, name), with `options` for readers that take load options.
template <class Read>
Picture readWith(Read& read, int fd, const std::string& name, const LoadOptions& options = {}) {
    if constexpr (std::is_invocable_v<Read&, int, const std::string&>)
        return read(fd, name);
    else
        return read(fd, name, options);
}

// Two decodings of one file, one of them keeping only the reds, agree on every red.
inline void expectSameReds(const Picture& a, const Picture& b) {
    const int w = a.width();
    const int h = a.height();
    if (b.width() != w || b.height() != h) std::abort();
    if (static_cast<long long>(w) * h > kMaxReadPixels) return;
    std::vector<Colour> rowA(static_cast<std::size_t>(w)), rowB(static_cast<std::size_t>(w));
    for (int y = h - 1; y >= 0; --y) {
        a.readRow(y, 0, w, rowA.data());
        b.readRow(y, 0, w, rowB.data());
        for (int x = 0; x < w; ++x)
            if ((rowA[static_cast<std::size_t>(x)] & 0xff) !=
                (rowB[static_cast<std::size_t>(x)] & 0xff))
                std::abort();
    }
}

// The input as a file named `name`, read by read(fd, name); returns the outcome, the
// picture read in full. A reader that takes load options must give the same refusal,
// or the same reds, when only the reds are wanted (a run without a window).
template <class Read>
Outcome fromFile(const std::uint8_t* data, std::size_t size, const std::string& name, Read&& read) {
    const int fd = fileWith(data, size);
    Outcome o = outcomeOf(name, [&] { return readWith(read, fd, name); });
    if (o.error.empty()) readEveryRow(o.picture);
    if constexpr (!std::is_invocable_v<Read&, int, const std::string&>) {
        const Outcome reds = outcomeOf(name, [&] {
            return readWith(read, fd, name, LoadOptions{false, false});
        });
        if (reds.error != o.error) std::abort();
        if (o.error.empty()) expectSameReds(o.picture, reds.picture);
    }
    return o;
}

// The input decoded from memory by decode(bytes, name, {}) and read from a file by
// read(fd, name, {}): the same picture or the same refusal, whose message is returned
// (empty when decoded).
template <class Decode, class Read>
std::string fromMemoryAndFile(const std::uint8_t* data, std::size_t size, const std::string& name,
                              Decode&& decode, Read&& read) {
    const Outcome memory = outcomeOf(name, [&] {
        const std::span<const std::uint8_t> bytes(data, size);
        if constexpr (std::is_invocable_v<Decode&, std::span<const std::uint8_t>,
                                          const std::string&>)
            return decode(bytes, name);
        else
            return decode(bytes, name, LoadOptions{});
    });
    const int fd = fileWith(data, size);
    const Outcome file = outcomeOf(name, [&] { return readWith(read, fd, name); });
    if (memory.error != file.error) std::abort();
    if (!memory.error.empty()) return memory.error;
    readEveryRow(memory.picture);
    expectSameRows(memory.picture, file.picture);
    return {};
}

}  // namespace morvane::fuzz
