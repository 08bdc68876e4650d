#pragma once

// The program's one window on Windows: three name fields along the top, the preview
// and the strip side by side below them, and the picture clip the conversion works
// with; laid out from form_layout.h at the screen's dots per inch. It handles no event
// of its own but its first activation, which it announces by posting kStartMessage to
// itself (the message loop runs the start-up sequence when it takes it), a close,
// which during a run becomes a cancellation request and otherwise ends the message
// loop (WM_QUIT with status 0), and the end of the session during a run, which closes
// the run's files and ends the program (endProgramAtOnce, status 1).

#include <string>

#include <windows.h>

#include "core/base/events.h"
#include "core/pictures/picture_clip.h"
#include "core/startup/form.h"
#include "win32_window/picture_area_window.h"

namespace morvane {

class morvane_frm {
public:
    // Posted on the first activation; where Windows does not activate the window, after
    // its first paint (or kActivationWaitMs after it was shown, when it is never
    // painted).
    static constexpr UINT kStartMessage = WM_APP + 1;
    static constexpr UINT kActivationWaitMs = 500;

    morvane_frm();
    ~morvane_frm();
    morvane_frm(const morvane_frm&) = delete;
    morvane_frm& operator=(const morvane_frm&) = delete;

    // Makes the window and its controls, not yet shown; false where no window can be
    // made (no interactive desktop: a service; no display under Wine).
    bool create();
    // Shows the window as the program was asked to start (SW_SHOWDEFAULT) and paints it.
    void show();
    HWND hwnd() const { return m_hwnd; }

    // The controls; the window owns them for its whole life.
    HWND BmpName = nullptr;
    HWND CsvName = nullptr;
    HWND IncName = nullptr;
    PictureAreaWindow Picture1;  // the preview
    PictureAreaWindow Picture2;  // the strip
    PictureClip PictureClip1;

    // While running, closing the window requests cancellation and is refused; the run
    // stops at its next event pump and the program then ends. Leaving the run shows
    // every change at once.
    void setRunning(bool running);
    bool running() const { return m_running; }

    // Hands the picture areas' changes to the window system: sizes at once, repaints
    // at most once a frame (kFrameMs) while running.
    void sync();
    static constexpr ULONGLONG kFrameMs = 16;

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    bool createControls();
    void fitClientArea();
    void placeControls();
    void announceStartOnce();

    HWND m_hwnd = nullptr;
    HFONT m_font = nullptr;
    HWND m_lastFocus = nullptr;  // the control with the focus when the window was left
    int m_dpi = 96;
    bool m_running = false;
    bool m_startPosted = false;
    ULONGLONG m_lastRepaint = 0;
};

// The window as the start-up sequence sees it: its name fields (texts shown as UTF-16,
// read back as the bytes of names) and its controls. `form` must outlive it.
class Win32Form final : public Form {
public:
    explicit Win32Form(morvane_frm& form);
    NameField& BmpName() override { return m_fields[0]; }
    NameField& CsvName() override { return m_fields[1]; }
    NameField& IncName() override { return m_fields[2]; }
    PictureArea& Picture1() override { return m_form.Picture1; }
    PictureClip& PictureClip1() override { return m_form.PictureClip1; }
    PictureArea& Picture2() override { return m_form.Picture2; }
    void setRunning(bool running) override { m_form.setRunning(running); }

private:
    class EditField final : public NameField {
    public:
        explicit EditField(HWND edit) : m_edit(edit) {}
        void setText(const std::string& text) override;
        std::string text() const override;

    private:
        HWND m_edit;
    };

    morvane_frm& m_form;
    EditField m_fields[3];
};

// DoEvents on Windows: the picture areas' changes, then every message waiting for the
// thread's windows (paints, input, a close). A WM_QUIT taken here asks the run to stop.
class FormEventPump final : public EventPump {
public:
    explicit FormEventPump(morvane_frm& form) : m_form(form) {}
    void pump() override;

private:
    morvane_frm& m_form;
};

// Hands a message taken from the queue to the window: dialogue keys (Tab) first.
void dispatchMessage(morvane_frm& form, MSG& message);

}  // namespace morvane
