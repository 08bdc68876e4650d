#pragma once

// The largest single allocation a test program made since it was last reset, so that a
// refusal can be shown to come before the picture's memory is taken. This header
// replaces the program's global operator new: include it in exactly one file of the
// program.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace morvane::test {

inline std::atomic<std::size_t> g_largestAllocation{0};

// Starts watching afresh.
inline void resetLargestAllocation() { g_largestAllocation = 0; }
// The size of the largest allocation since resetLargestAllocation().
inline std::size_t largestAllocation() { return g_largestAllocation.load(); }

}  // namespace morvane::test

// Out of line, so that the compiler does not pair the allocation with free().
[[gnu::noinline]] void* operator new(std::size_t size) {
    std::size_t seen = morvane::test::g_largestAllocation.load();
    while (size > seen && !morvane::test::g_largestAllocation.compare_exchange_weak(seen, size)) {
    }
    if (void* p = std::malloc(size > 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
// The library's other forms (the nothrow one serves std::stable_sort's buffer) come here
// too, so that every block is freed by the allocator that made it.
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, tag);
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
