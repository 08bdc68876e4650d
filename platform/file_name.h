#pragma once

// File names travel through the program as text (they are shown in the name fields
// and read back from them) but must reach the system byte for byte, whatever bytes
// they hold. A name is decoded as UTF-8; a byte that is not part of valid UTF-8 is
// kept as the lone code unit U+DC00 + byte, so that encoding gives the bytes back.

#include <QByteArray>
#include <QString>

namespace morvane {

QString nameFromBytes(const QByteArray& bytes);

// The bytes of a name made by nameFromBytes (and of any text: other lone surrogates
// become U+FFFD).
QByteArray nameToBytes(const QString& name);

// True when the file open as `fd` and the file called `name` are one file (same
// device and inode), whatever the names; false when either cannot be looked at.
bool isFileNamed(int fd, const QString& name);

}  // namespace morvane
