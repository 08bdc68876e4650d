#include "window/morvane_frm.h"

#include <QCloseEvent>
#include <QTimer>

#include "core/base/events.h"
#include "window/text_names.h"

namespace morvane {
namespace {

QLineEdit* nameField(QWidget* parent, int left, const char* text) {
    auto* field = new QLineEdit(QString::fromLatin1(text), parent);
    field->setGeometry(left, 4, 77, 17);
    return field;
}

}  // namespace

morvane_frm::morvane_frm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("morvane_frm"));
    setWindowTitle(QStringLiteral("MORVANE"));
    // The client area, 6975 × 3735 twips at 2550, 5460 twips; geometry (unlike move)
    // places the client area, not the frame.
    setFixedSize(465, 249);
    setGeometry(170, 364, 465, 249);

    BmpName = nameField(this, 4, ".bmp");
    CsvName = nameField(this, 88, ".csv");
    IncName = nameField(this, 172, ".inc");
    Picture1 = new PictureAreaWidget(221, 221, true, false, this);
    Picture1->move(4, 24);
    Picture2 = new PictureAreaWidget(221, 221, false, true, this);
    Picture2->move(240, 24);

    BmpName->setObjectName(QStringLiteral("BmpName"));
    CsvName->setObjectName(QStringLiteral("CsvName"));
    IncName->setObjectName(QStringLiteral("IncName"));
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture2->setObjectName(QStringLiteral("Picture2"));
    Picture1->setFocusPolicy(Qt::TabFocus);
    Picture2->setFocusPolicy(Qt::TabFocus);
    // Tab order: BmpName, CsvName, Picture1, Picture2, IncName.
    setTabOrder(BmpName, CsvName);
    setTabOrder(CsvName, Picture1);
    setTabOrder(Picture1, Picture2);
    setTabOrder(Picture2, IncName);
}

bool morvane_frm::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) activateOnce();
    return QWidget::event(event);
}

// Where the window system never activates the window (no window manager, focus
// elsewhere), the first paint stands in for the activation: the window is on the
// screen by then. A window that is never painted (started minimised) still starts
// after a moment.
void morvane_frm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QTimer::singleShot(kActivationWaitMs, this, &morvane_frm::activateOnce);
}

void morvane_frm::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!m_activated) QTimer::singleShot(0, this, &morvane_frm::activateOnce);
}

void morvane_frm::closeEvent(QCloseEvent* event) {
    if (m_running) {
        requestCancel();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void morvane_frm::activateOnce() {
    if (m_activated) return;
    m_activated = true;
    QMetaObject::invokeMethod(this, &morvane_frm::firstActivated, Qt::QueuedConnection);
}

WindowForm::WindowForm(morvane_frm& form)
    : m_form(form),
      m_fields{LineEditField(form.BmpName), LineEditField(form.CsvName),
               LineEditField(form.IncName)} {}

void WindowForm::LineEditField::setText(const std::string& text) {
    m_edit->setText(nameFromBytes(text));
}

std::string WindowForm::LineEditField::text() const { return nameToBytes(m_edit->text()); }

}  // namespace morvane
