#include "windows/Rename.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "platform/CaptionButton.h"
#include "platform/CodePage.h"
#include "platform/EventGuard.h"
#include "platform/Placer.h"
#include "windows/PressedCaptions.h"
#include "windows/Resources.h"

namespace korvani {
namespace {

bool isEnter(const QKeyEvent* e) {
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

Qt::KeyboardModifiers heldModifiers(const QKeyEvent* e) {
    return e->modifiers() & ~Qt::KeypadModifier;
}

}  // namespace

TrenameDlg::TrenameDlg(KeyCatalog& catalog, int row, QWidget* parent)
    : QDialog(parent), catalog_(catalog), row_(row) {
    setObjectName(QStringLiteral("renameDlg"));
    setWindowTitle(QStringLiteral("Rename Keyword"));
    setWindowIcon(programIcon());
    setSizeGripEnabled(false);
    buildControls();
    placeControls();
    wireEvents();
}

void TrenameDlg::buildControls() {
    Label1 = new QLabel(QStringLiteral("Enter new keyword:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Shape1 = new Band(Colours::DarkTeal, this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    OKBtn = makeCaptionButton("rename", "OKBtn", QStringLiteral("ok"), this);
    Quit = makeCaptionButton("rename", "Quit", QStringLiteral("quit"), this);

    // As on the classic desktop, Enter on a focused button presses it.
    OKBtn->setAutoDefault(true);
    Quit->setAutoDefault(true);

    setTabOrder(Edit1, OKBtn);
    setTabOrder(OKBtn, Quit);
    Edit1->setFocus();
}

void TrenameDlg::placeControls() {
    const Placer p(this, QSize(317, 166) + Placer::FrameAllowance, {Face::MsSansSerif, 11, true});
    p.putAutoSized(Label1, {24, 32, 126, 16}, {Face::Arial, 13, true});
    p.put(Edit1, {24, 56, 169, 21}, {Face::Arial, 11}, Fill::TealField);
    p.put(Shape1, {-4, 108, 321, 57});
    p.put(OKBtn, {48, 124, 77, 27});
    p.put(Quit, {189, 126, 82, 25});
    Shape1->lower();
    Placer::centreOnScreen(this);
}

void TrenameDlg::wireEvents() {
    connect(OKBtn, &QPushButton::clicked, this, &TrenameDlg::okBtnClick);
    connect(Quit, &QPushButton::clicked, this, &TrenameDlg::quitClick);
    Edit1->installEventFilter(this);
    installEventFilter(this);
}

bool TrenameDlg::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        Edit1->setFocus(Qt::ActiveWindowFocusReason);
    }
    return QDialog::event(event);
}

bool TrenameDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == Edit1 || watched == this)) {
        return formKeyDown(static_cast<QKeyEvent*>(event));
    }
    return QDialog::eventFilter(watched, event);
}

bool TrenameDlg::formKeyDown(const QKeyEvent* event) {
    if (event->key() == Qt::Key_O && heldModifiers(event) == Qt::AltModifier) {
        okBtnClick();
        return true;
    }
    if (event->key() == Qt::Key_Q && heldModifiers(event) == Qt::AltModifier) {
        quitClick();
        return true;
    }
    if (isEnter(event)) {
        accept();
        replace();
        return true;
    }
    return false;
}

void TrenameDlg::okBtnClick() {
    replace();
    accept();
}

void TrenameDlg::quitClick() {
    reject();
}

void TrenameDlg::replace() {
    guarded(this, [this] { catalog_.replaceKeyword(row_, CodePage::fromQString(Edit1->text())); });
}

}  // namespace korvani
