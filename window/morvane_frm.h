#pragma once

// The program's one window: three name fields along the top, the preview and the
// strip side by side below them, and the picture clip the conversion works with.
// It handles no event of its own but its first activation, which it announces with
// firstActivated() (the start-up sequence runs there), and a close during a run,
// which it turns into a cancellation request instead of closing.

#include <QLineEdit>
#include <QWidget>

#include "core/pictures/picture_clip.h"
#include "core/startup/form.h"
#include "window/picture_area_widget.h"

namespace morvane {

class morvane_frm : public QWidget {
    Q_OBJECT
public:
    explicit morvane_frm(QWidget* parent = nullptr);

    // The controls; the window owns them for its whole life.
    QLineEdit* BmpName;
    QLineEdit* CsvName;
    QLineEdit* IncName;
    PictureAreaWidget* Picture1;  // the preview
    PictureAreaWidget* Picture2;  // the strip
    PictureClip PictureClip1;

    // While running, closing the window requests cancellation and is refused; the
    // run stops at its next event pump and the program then ends.
    void setRunning(bool running) { m_running = running; }
    bool running() const { return m_running; }

signals:
    // Emitted once, on the first activation; where the platform does not activate the
    // window, after its first paint (or kActivationWaitMs after it was shown, when it
    // is never painted). Always from the event loop, never from inside show() (some
    // platforms activate a window there), so that the program can end from its
    // handler.
    void firstActivated();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void activateOnce();

    static constexpr int kActivationWaitMs = 500;

    bool m_activated = false;
    bool m_running = false;
};

// The window as the start-up sequence sees it: its name fields (texts shown as text,
// read back as the bytes of names) and its controls. `form` must outlive it.
class WindowForm final : public Form {
public:
    explicit WindowForm(morvane_frm& form);
    NameField& BmpName() override { return m_fields[0]; }
    NameField& CsvName() override { return m_fields[1]; }
    NameField& IncName() override { return m_fields[2]; }
    PictureArea& Picture1() override { return *m_form.Picture1; }
    PictureClip& PictureClip1() override { return m_form.PictureClip1; }
    PictureArea& Picture2() override { return *m_form.Picture2; }
    void setRunning(bool running) override { m_form.setRunning(running); }

private:
    class LineEditField final : public NameField {
    public:
        explicit LineEditField(QLineEdit* edit) : m_edit(edit) {}
        void setText(const std::string& text) override;
        std::string text() const override;

    private:
        QLineEdit* m_edit;
    };

    morvane_frm& m_form;
    LineEditField m_fields[3];
};

}  // namespace morvane
