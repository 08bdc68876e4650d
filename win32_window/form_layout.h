#pragma once

// The layout of morvane_frm, in pixels at 96 dots per inch (15 twips a pixel): where
// each control sits, its initial text and its place in the tab order. The window
// scales these to the dots per inch of its screen.

namespace morvane::layout {

struct Box {
    int left, top, width, height;
};

inline constexpr int kDesignDpi = 96;

inline constexpr const wchar_t* kCaption = L"MORVANE";
inline constexpr const wchar_t* kWindowClass = L"morvane_frm";
// The client area: 6975 × 3735 twips at 2550, 5460 twips from the screen's corner.
inline constexpr Box kClient{170, 364, 465, 249};

// A name field: a single-line edit with the platform's sunken edge.
struct Field {
    const wchar_t* initialText;
    Box box;
    int tabIndex;
};
inline constexpr Field kBmpName{L".bmp", {4, 4, 77, 17}, 0};
inline constexpr Field kCsvName{L".csv", {88, 4, 77, 17}, 1};
inline constexpr Field kIncName{L".inc", {172, 4, 77, 17}, 4};
// The fields' font: the shell's dialogue font at 8 points.
inline constexpr const wchar_t* kFieldFont = L"MS Shell Dlg 2";
inline constexpr int kFieldFontPoints = 8;

// A picture area: the preview with the platform's default border (the sunken client
// edge, two pixels), the strip with none.
struct Area {
    Box box;
    int border;
    int tabIndex;
};
inline constexpr Area kPicture1{{4, 24, 221, 221}, 2, 2};
inline constexpr Area kPicture2{{240, 24, 221, 221}, 0, 3};

// The controls' identifiers (GetDlgItem), one per control in tab order.
enum ControlId : int {
    kIdBmpName = 100,
    kIdCsvName = 101,
    kIdPicture1 = 102,
    kIdPicture2 = 103,
    kIdIncName = 104,
};

}  // namespace morvane::layout
