#pragma once

// Names are bytes (UTF-8 where the system's names are text); a window's text field holds
// UTF-16 text. A name is decoded as UTF-8; a byte that is not part of valid UTF-8 is kept
// as the lone code unit U+DC00 + byte, so that encoding gives the bytes back and a name
// read back from a field reaches the system unchanged.

#include <string>
#include <string_view>

namespace morvane {

std::u16string fieldTextFromName(std::string_view bytes);

// The bytes of a text made by fieldTextFromName (and of any text: other lone
// surrogates become U+FFFD).
std::string nameFromFieldText(std::u16string_view text);

}  // namespace morvane
