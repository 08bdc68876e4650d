#pragma once

// File names are bytes; the window shows them as text, by the core's rule for names in
// text fields (core/base/field_text.h).

#include <string>

#include <QString>

namespace morvane {

QString nameFromBytes(const std::string& bytes);

// The bytes of a name made by nameFromBytes (and of any text: other lone surrogates
// become U+FFFD).
std::string nameToBytes(const QString& name);

}  // namespace morvane
