#pragma once

// The picture loader: reads an image file into a Picture. The file's content tells its
// format; the formats the core reads go to its own readers (reader_table.h).
// Any other file goes to the foreign reader, when one is set: the window module sets
// one that reads through Qt's image plugins.

#include <exception>
#include <string>

#include "core/pictures/picture.h"
#include "core/pictures/readers/load_options.h"

namespace morvane {

// Thrown by LoadPicture for a file that no reader of the core takes, when no foreign
// reader is set; nothing has been read but the file's first bytes.
class ForeignFormat : public std::exception {
public:
    const char* what() const noexcept override { return "a format the core does not read"; }
};

// Reads the file open as `fd` (at offset 0; the descriptor stays open and its offset
// may move); `name` is for messages. Throws Error as LoadPicture does.
using ForeignReader = Picture (*)(int fd, const std::string& name);
void setForeignReader(ForeignReader reader);

// Loads the picture named `name` (relative names refer to the current directory).
// Throws Error("<name>: <reason>") when the file cannot be opened, is not a picture,
// is damaged or is too large, Error("<name>: SVG pictures are not read") for a format
// recognised but not read (reader_table.h) that the foreign reader does not take
// either, and ForeignFormat as above.
Picture LoadPicture(const std::string& name, const LoadOptions& options = {});

}  // namespace morvane
