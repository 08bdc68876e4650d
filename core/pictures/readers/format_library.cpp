#include "core/pictures/readers/format_library.h"

#include <dlfcn.h>

#include "core/base/error.h"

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

void* FormatLibrary::symbol(const char* name) const {
    void* address = ::dlsym(m_handle, name);
    if (!address)
        throw fileError(m_fileName,
                        concat("cannot read ", m_format, " files: ", m_soname, " has no ", name));
    return address;
}

}  // namespace morvane
