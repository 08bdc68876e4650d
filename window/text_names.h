#pragma once

// File names are bytes; the window shows them as text. A name is decoded as UTF-8; a
// byte that is not part of valid UTF-8 is kept as the lone code unit U+DC00 + byte, so
// that encoding gives the bytes back and a name read back from a field reaches the
// system unchanged.

#include <string>

#include <QString>

namespace morvane {

QString nameFromBytes(const std::string& bytes);

// The bytes of a name made by nameFromBytes (and of any text: other lone surrogates
// become U+FFFD).
std::string nameToBytes(const QString& name);

}  // namespace morvane
