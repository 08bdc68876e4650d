// A malloc that fails once. Preloaded (LD_PRELOAD) into a program a test runs, it makes
// the Nth call of malloc, calloc or realloc, counted from the start of the program's own
// code, return null with errno ENOMEM, N being $MORVANE_FAIL_ALLOCATION. Every other call
// goes to the C library's allocator.

#include <atomic>
#include <cerrno>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
}

namespace {

long g_failing = 0;  // 0: none
std::atomic<long> g_calls{0};

// Runs before the program's constructors: the dynamic loader's own allocations come
// before it and are not counted.
__attribute__((constructor)) void readFailing() {
    const char* value = std::getenv("MORVANE_FAIL_ALLOCATION");
    g_failing = value ? std::strtol(value, nullptr, 10) : 0;
}

bool failsNow() { return g_failing > 0 && g_calls.fetch_add(1) + 1 == g_failing; }

}  // namespace

extern "C" {

void* malloc(std::size_t size) noexcept {
    if (failsNow()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    if (failsNow()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) noexcept {
    if (failsNow()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(pointer, size);
}

}  // extern "C"
