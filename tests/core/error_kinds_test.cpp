// The kind a file's error takes from its reason: the first words every reader's messages
// start with, the more particular first ("damaged ..." before "... too large: ...",
// "not enough memory" before "not a ..."), and the kind given when one is.

#include <string>

#include <gtest/gtest.h>

#include "core/base/error.h"
#include "tests/support/picture_colours.h"

namespace morvane {
namespace {

TEST(ErrorKinds, TheReasonsFirstWordsNameTheKind) {
    const struct {
        const char* reason;
        ErrorKind kind;
    } cases[] = {
        {"truncated: the data ends inside row 12 of 40", ErrorKind::truncated},
        {"damaged GIF file: frame too large: 9 × 9 from 3 bytes of data", ErrorKind::damaged},
        {"invalid image count 0", ErrorKind::damaged},
        {"picture too large: 30000 × 30000 from 12 bytes of data", ErrorKind::tooLarge},
        {"not enough memory for a 20000 × 20000 picture", ErrorKind::tooLarge},
        {"overflow: picture width 40000 does not fit in 16 bits (at most 32767)",
         ErrorKind::tooLarge},
        {"not a picture", ErrorKind::notPicture},
        {"not a PNG file", ErrorKind::notPicture},
        {"no picture in the TGA file (image type 0)", ErrorKind::notPicture},
        {"unsupported TIFF layout: LogLuv", ErrorKind::unsupported},
        {"cannot read GIF files: libgif.so.7: cannot open shared object file",
         ErrorKind::unsupported},
        {"cannot read: Is a directory", ErrorKind::inputOutput},
        {"cannot open: No such file or directory", ErrorKind::inputOutput},
        {"16-bit signed integer samples: not a picture of colours 0-255", ErrorKind::plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const Error e = fileError("a\n.png", c.reason);
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(e.message(), std::string("a\\n.png: ") + c.reason);
    }
    EXPECT_EQ(fileError("a.bmp", "bit fields with 8 bits per pixel", ErrorKind::damaged).kind(),
              ErrorKind::damaged);
    EXPECT_EQ(Error("cannot create o.inc: Permission denied").kind(), ErrorKind::plain);
}

}  // namespace
}  // namespace morvane
