#pragma once

// Names are bytes (UTF-8 on Windows); an edit field holds UTF-16 text. A name is
// decoded as UTF-8; a byte that is not part of valid UTF-8 is kept as the lone code
// unit U+DC00 + byte, so that encoding gives the bytes back and a name read back from
// a field reaches the system unchanged.

#include <string>

namespace morvane {

std::wstring fieldTextFromName(const std::string& bytes);

// The bytes of a text made by fieldTextFromName (and of any text: other lone
// surrogates become U+FFFD).
std::string nameFromFieldText(const std::wstring& text);

}  // namespace morvane
