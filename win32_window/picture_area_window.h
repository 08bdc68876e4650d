#pragma once

// A picture area on the screen: a child window that shows a PictureAreaModel. The
// model holds the state (sizes, scale, picture, persistent image); the window paints
// the inner area, scaled from 96 dots per inch to its own, and, on an area that keeps
// no persistent image, the lines drawn since the picture was set, over the picture.
// Where there is no picture, both show the dialogue face colour.
// Changes are collected and handed to the window system by sync(), which the form
// calls at each event pump: the model always has the size the run set, the window
// takes it at the next sync.

#include <cstdint>
#include <vector>

#include <windows.h>

#include "core/pictures/picture_area.h"
#include "win32_window/form_layout.h"

namespace morvane {

class PictureAreaWindow final : public PictureAreaModel {
public:
    // `area.border`: the platform's default border (the sunken client edge, two pixels
    // wide) when not 0; otherwise none.
    PictureAreaWindow(const layout::Area& area, bool persistent);
    ~PictureAreaWindow() override;
    PictureAreaWindow(const PictureAreaWindow&) = delete;
    PictureAreaWindow& operator=(const PictureAreaWindow&) = delete;

    // Makes the child window of `parent` at its layout position for `dpi`; false when
    // it cannot be made. The model works without one.
    bool create(HWND parent, int id, int dpi);
    HWND hwnd() const { return m_hwnd; }
    // Places the window again for another density.
    void place(int dpi);
    // Hands the changes since the last call to the window system: the model's size at
    // once, the changed part for repainting when `repaint` (else it is kept for later).
    void sync(bool repaint);

    void setPicture(const Picture& picture) override;
    void Line(float x1, float y1, float x2, float y2, Colour colour) override;

protected:
    void changed() override;
    void resized() override;

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void paint();
    void applySize();
    // The inner pixels as the screen shows them (0x00RRGGBB), row by row.
    const std::uint32_t* shownPixels();

    layout::Area m_area;
    HWND m_hwnd = nullptr;
    int m_dpi = layout::kDesignDpi;
    // Without persistence: what the inner area shows, the picture with the lines drawn
    // over it; empty while there is neither.
    std::vector<std::uint32_t> m_screen;
    // With persistence: the model's image as the screen takes it, made at each paint.
    std::vector<std::uint32_t> m_shown;
    // The inner pixels the change in progress affects; the whole area unless narrowed.
    RECT m_changeRect{};
    RECT m_dirty{};  // changed since the last repaint request, in inner pixels
    bool m_sizePending = false;
};

}  // namespace morvane
