/*
 * Wraps the core's name conversions, copying UTF-16 units one for one, surrogate pairs included.
 */
#include "win32_window/field_text.h"

#include "core/base/field_text.h"

namespace morvane {

// With a wider wchar_t, the copies below would leave surrogate halves as separate characters.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide strings are UTF-16");

std::wstring wideFieldText(const std::string& name) {
    const std::u16string text = fieldTextFromName(name);
    return std::wstring(text.begin(), text.end());
}

std::string nameOfWideFieldText(const std::wstring& text) {
    return nameFromFieldText(std::u16string(text.begin(), text.end()));
}

}  // namespace morvane
