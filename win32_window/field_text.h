#pragma once

// The core's rule for names in text fields (core/base/field_text.h) with the system's
// wide strings, UTF-16 on Windows.

#include <string>

namespace morvane {

std::wstring wideFieldText(const std::string& name);
std::string nameOfWideFieldText(const std::wstring& text);

}  // namespace morvane
