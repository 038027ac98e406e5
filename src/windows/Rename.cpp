/*
 * Lets the user edit one keyword of the catalog and writes it back under the same row. The
 * constructor reads the name into the edit box and keeps a copy. Enter, Alt+O and the OK button
 * all end in replace(), which compares the box with that copy before it touches the catalog;
 * quitting goes through reject() and writes nothing. The row number must stay valid while the
 * window is open.
 */
#include "windows/Rename.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "platform/Accessibility.h"
#include "platform/CaptionButton.h"
#include "platform/CodePage.h"
#include "platform/Controls.h"
#include "platform/EventGuard.h"
#include "platform/KeyEvents.h"
#include "platform/Placer.h"
#include "windows/PressedCaptions.h"
#include "windows/WindowSetUp.h"

namespace korvani {

TrenameDlg::TrenameDlg(KeyCatalog& catalog, int row, QWidget* parent)
    : QDialog(parent), catalog_(catalog), row_(row) {
    setUpWindow(this, "renameDlg", "Rename Keyword");
    // Must come first: the next two calls use the controls made here.
    buildControls();
    placeControls();
    wireEvents();
}

void TrenameDlg::buildControls() {
    Label1 = makeLabel("Enter new keyword:", "Label1", this);
    Edit1 = makeKeywordBox("Edit1", this);
    labelControl(Label1, Edit1);
    Shape1 = named(new Band(Colours::DarkTeal, this), "Shape1");
    hideFromAssistiveTechnology(Shape1);
    OKBtn = makeCaptionButton("rename", "OKBtn", QStringLiteral("ok"), this);
    Quit = makeCaptionButton("rename", "Quit", QStringLiteral("quit"), this);

    // The keyword's own name, all selected: typing replaces it, and Enter at once or a stray
    // Enter after Insert changes nothing.
    shown_ = CodePage::toQString(catalog_.keyword(row_));
    Edit1->setText(shown_);
    Edit1->selectAll();
    setTabChain({Edit1, OKBtn, Quit});
    Edit1->setFocus();
}

void TrenameDlg::placeControls() {
    const Placer p(this, QSize(317, 166) + Placer::FrameAllowance, {Face::MsSansSerif, 11, true});
    p.putAutoSized(Label1, {24, 32, 126, 16}, {Face::Arial, 13, true});
    p.put(Edit1, {24, 56, 169, 21}, {Face::Arial, 11}, Fill::TealField);
    p.put(Shape1, {-4, 108, 321, 57});
    p.put(OKBtn, {48, 124, 77, 27});
    p.put(Quit, {189, 126, 82, 25});
    // The band covers y 108 to 165, where both buttons lie, so it goes to the bottom of the stack.
    Shape1->lower();
    p.fitToScreen();
}

// The dialog filters its own events too, so a key that a focused button passes up to its parent
// still reaches formKeyDown().
void TrenameDlg::wireEvents() {
    connect(OKBtn, &QPushButton::clicked, this, &TrenameDlg::okBtnClick);
    connect(Quit, &QPushButton::clicked, this, &TrenameDlg::quitClick);
    Edit1->installEventFilter(this);
    installEventFilter(this);
}

bool TrenameDlg::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        // Each activation returns the focus to the box, even from a button.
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
        // accept() hides the window, but a caller waiting in exec() resumes only after this
        // handler returns, so replace() has run by then.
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

// Accepted does not mean changed: an untouched name returns early. A change of case alone, "Tax"
// to "tax", does go to the catalog.
void TrenameDlg::replace() {
    if (Edit1->text() == shown_) {
        return;  // the name as it was, byte for byte
    }
    guarded(this, [this] { catalog_.replaceKeyword(row_, CodePage::fromQString(Edit1->text())); });
}

}  // namespace korvani
