#pragma once

// What the start-up sequence needs of the window it runs in: the three name fields and
// the three objects the conversion works with. The window module fills this in with
// its widgets; a run that shows no window uses HeadlessForm, the same controls as
// plain models of the same sizes, so that both runs are one run.

#include <string>

#include "core/pictures/picture_area.h"
#include "core/pictures/picture_clip.h"

namespace morvane {

// A single-line text field whose text is set and read back. Texts are names: the
// bytes the system gives.
class NameField {
public:
    virtual ~NameField() = default;
    virtual void setText(const std::string& text) = 0;
    virtual std::string text() const = 0;
};

class Form {
public:
    virtual ~Form() = default;
    virtual NameField& BmpName() = 0;
    virtual NameField& CsvName() = 0;
    virtual NameField& IncName() = 0;
    virtual PictureArea& Picture1() = 0;  // the preview
    virtual PictureClip& PictureClip1() = 0;
    virtual PictureArea& Picture2() = 0;  // the strip
    // Called with true before the conversion starts and false after it ended.
    virtual void setRunning(bool /*running*/) {}
    // False when no window shows the picture: the run then needs only its samples.
    virtual bool showsPictures() const { return true; }
};

// The window's controls without a window: the name fields hold their texts, the
// preview (221 × 221 with a border of 2) and the strip (221 × 221, no border, with a
// persistent image) are models.
class HeadlessForm final : public Form {
public:
    NameField& BmpName() override { return m_names[0]; }
    NameField& CsvName() override { return m_names[1]; }
    NameField& IncName() override { return m_names[2]; }
    PictureArea& Picture1() override { return m_preview; }
    PictureClip& PictureClip1() override { return m_clip; }
    PictureArea& Picture2() override { return m_strip; }
    bool showsPictures() const override { return false; }

private:
    class TextField final : public NameField {
    public:
        explicit TextField(const char* text) : m_text(text) {}
        void setText(const std::string& text) override { m_text = text; }
        std::string text() const override { return m_text; }

    private:
        std::string m_text;
    };

    TextField m_names[3] = {TextField(".bmp"), TextField(".csv"), TextField(".inc")};
    PictureAreaModel m_preview{221, 221, 2, false};
    PictureClip m_clip;
    PictureAreaModel m_strip{221, 221, 0, true};
};

}  // namespace morvane
