#pragma once

// The C libraries of the picture formats are loaded when a file of their format is first
// read, not when the program starts: a run pays only for the library it uses (loading
// and relocating libtiff and the libraries it needs takes longer than converting a
// small picture). A reader reaches its library through pointers that the library's
// header of ours (tiff_library.h, png_library.h, ...) puts in place of the functions'
// names, so that the reader's code calls them by their usual names. Such a header:
//
//   #include <png.h>
//   #define MORVANE_PNG_FUNCTIONS(X) X(png_create_read_struct) X(png_read_info) ...
//   MORVANE_FORMAT_LIBRARY(png_library, MORVANE_PNG_FUNCTIONS)
//   #ifndef MORVANE_FORMAT_LIBRARY_DEFINITIONS_HERE
//   #define png_create_read_struct morvane::png_library::png_create_read_struct
//   ...
//   #endif
//
// and its .cpp defines MORVANE_FORMAT_LIBRARY_DEFINITIONS_HERE, includes it, and says
// MORVANE_FORMAT_LIBRARY_DEFINITIONS(png_library, "libpng16.so.16", "PNG", MORVANE_PNG_FUNCTIONS).
// A reader calls morvane::png_library::load(name) before its first call into the library.
//
// Built with MORVANE_STATIC_FORMAT_LIBRARIES (core/CMakeLists.txt sets it where the
// libraries are linked into the program, as on Windows), the same headers make each
// pointer a constant holding the linked function, load() does nothing, and the
// definitions line defines nothing: the readers' code is the same in both builds.

#include <string>

#ifndef MORVANE_STATIC_FORMAT_LIBRARIES

namespace morvane {

class FormatLibrary {
public:
    // Loads `soname` (the system keeps one copy, however often it is asked). Throws
    // Error("<fileName>: cannot read <format> files: <why>") when it cannot.
    FormatLibrary(const char* soname, const char* format, const std::string& fileName);
    // The address of the function `name`, at the version node the build found it at
    // (dlvsym) in a library with symbol versions; throws the same Error, "<soname> has no
    // <name>[@<version>]", when it is missing.
    void* symbol(const char* name) const;

private:
    const char* m_soname;
    const char* m_format;
    const std::string& m_fileName;
    void* m_handle;
};

}  // namespace morvane

// In namespace morvane::<ns>: one pointer per listed function, of the function's own
// type, and load(fileName), which fills them once (throws as FormatLibrary does).
#define MORVANE_FORMAT_LIBRARY_POINTER(function) extern decltype(&::function) function;
#define MORVANE_FORMAT_LIBRARY(ns, FUNCTIONS) \
    namespace morvane::ns {                   \
    FUNCTIONS(MORVANE_FORMAT_LIBRARY_POINTER) \
    void load(const std::string& fileName);   \
    }

#define MORVANE_FORMAT_LIBRARY_DEFINE(function) decltype(&::function) function = nullptr;
#define MORVANE_FORMAT_LIBRARY_RESOLVE(function) \
    function = reinterpret_cast<decltype(function)>(library.symbol(#function));
#define MORVANE_FORMAT_LIBRARY_DEFINITIONS(ns, soname, format, FUNCTIONS) \
    namespace morvane::ns {                                               \
    FUNCTIONS(MORVANE_FORMAT_LIBRARY_DEFINE)                              \
    void load(const std::string& fileName) {                              \
        static bool loaded = false;                                       \
        if (loaded) return;                                               \
        const FormatLibrary library(soname, format, fileName);            \
        FUNCTIONS(MORVANE_FORMAT_LIBRARY_RESOLVE)                         \
        loaded = true;                                                    \
    }                                                                     \
    }

#else  // MORVANE_STATIC_FORMAT_LIBRARIES

// In namespace morvane::<ns>: one constant per listed function, the linked function
// itself, and load(fileName), which has nothing to do.
#define MORVANE_FORMAT_LIBRARY_POINTER(function) \
    inline constexpr decltype(&::function) function = &::function;
#define MORVANE_FORMAT_LIBRARY(ns, FUNCTIONS) \
    namespace morvane::ns {                   \
    FUNCTIONS(MORVANE_FORMAT_LIBRARY_POINTER) \
    inline void load(const std::string&) {}   \
    }
#define MORVANE_FORMAT_LIBRARY_DEFINITIONS(ns, soname, format, FUNCTIONS)

#endif  // MORVANE_STATIC_FORMAT_LIBRARIES
