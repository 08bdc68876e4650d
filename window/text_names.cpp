/*
 * Carries names between bytes and QString as UTF-16 units, leaving the conversion rule to the
 * core.
 */
#include "window/text_names.h"

#include "core/base/field_text.h"

namespace morvane {

// The QString copies the units, so it outlives `text`.
QString nameFromBytes(const std::string& bytes) {
    const std::u16string text = fieldTextFromName(bytes);
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

// The view only borrows the units of `name`, without a copy.
std::string nameToBytes(const QString& name) {
    return nameFromFieldText(std::u16string_view(reinterpret_cast<const char16_t*>(name.utf16()),
                                                 static_cast<std::size_t>(name.size())));
}

}  // namespace morvane
