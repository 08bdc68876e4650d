#include "core/pictures/readers/format_library.h"

// Nothing to load where the libraries are linked into the program.
#ifndef MORVANE_STATIC_FORMAT_LIBRARIES

#include <cstring>

#include <dlfcn.h>

#include "core/base/error.h"
#include "format_symbol_versions.h"  // generated (core/CMakeLists.txt)

namespace morvane {

FormatLibrary::FormatLibrary(const char* soname, const char* format, const std::string& fileName)
    : m_soname(soname),
      m_format(format),
      m_fileName(fileName),
      m_handle(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
    // Never closed: the pointers taken from it stay valid for the life of the program.
    if (!m_handle)
        throw fileError(fileName, concat("cannot read ", format, " files: ", ::dlerror()));
}

namespace {

// The version node of `function` in the library `soname` as this build found it;
// nullptr when the library has no symbol versions, "" when it has but not this function.
const char* versionOf(const char* soname, const char* function) {
    bool versioned = false;
    for (const SymbolVersion* v = kSymbolVersions; v->soname; ++v) {
        if (std::strcmp(v->soname, soname) != 0) continue;
        versioned = true;
        if (std::strcmp(v->function, function) == 0) return v->version;
    }
    return versioned ? "" : nullptr;
}

}  // namespace

void* FormatLibrary::symbol(const char* name) const {
    // The function as the headers declare it: the version a link would have bound, not
    // whatever a newer library makes its default.
    const char* version = versionOf(m_soname, name);
    void* address = nullptr;
    if (!version)
        address = ::dlsym(m_handle, name);
    else if (*version)
        address = ::dlvsym(m_handle, name, version);
    if (!address)
        throw fileError(m_fileName,
                        concat("cannot read ", m_format, " files: ", m_soname, " has no ", name,
                               version && *version ? "@" : "", version ? version : ""));
    return address;
}

}  // namespace morvane

#endif  // MORVANE_STATIC_FORMAT_LIBRARIES
