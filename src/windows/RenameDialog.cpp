/*
 * Lets the user edit one catalogue keyword in a modal-style box and puts the result back into the
 * same row. The constructor builds, places and wires the controls in that order, since each later
 * step uses the pointers made by the first. Buttons and keys both end in replace(), which changes
 * the catalogue only if the text differs from what was first shown, or in a reject that leaves it
 * alone.
 */
#include "windows/RenameDialog.h"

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

RenameDialog::RenameDialog(KeyCatalog& catalog, int row, QWidget* parent)
    : QDialog(parent), catalog_(catalog), row_(row) {
    setUpWindow(this, "renameDlg", "Rename Keyword");
    buildControls();
    placeControls();
    wireEvents();
}

void RenameDialog::buildControls() {
    caption_ = makeLabel("Enter new keyword:", "Label1", this);
    keywordBox_ = makeKeywordBox("Edit1", this);
    labelControl(caption_, keywordBox_);
    decorBand_ = named(new Band(Colours::DarkTeal, this), "Shape1");
    hideFromAssistiveTechnology(decorBand_);
    okButton_ = makeCaptionButton("rename", "OKBtn", QStringLiteral("ok"), this);
    quitButton_ = makeCaptionButton("rename", "Quit", QStringLiteral("quit"), this);

    // The keyword's own name, all selected: typing replaces it, and Enter at once or a stray
    // Enter after Insert changes nothing.
    shown_ = CodePage::toQString(catalog_.keyword(row_));
    keywordBox_->setText(shown_);
    keywordBox_->selectAll();
    setTabChain({keywordBox_, okButton_, quitButton_});
    keywordBox_->setFocus();
}

void RenameDialog::placeControls() {
    const Placer p(this, QSize(317, 166) + Placer::FrameAllowance, {Face::MsSansSerif, 11, true});
    p.putAutoSized(caption_, {24, 32, 126, 16}, {Face::Arial, 13, true});
    p.put(keywordBox_, {24, 56, 169, 21}, {Face::Arial, 11}, Fill::TealField);
    // Runs from x -4 to 317, the full width, and from y 108 to 165, so both buttons lie on it;
    // lower() below keeps it behind them.
    p.put(decorBand_, {-4, 108, 321, 57});
    p.put(okButton_, {48, 124, 77, 27});
    p.put(quitButton_, {189, 126, 82, 25});
    decorBand_->lower();
    p.fitToScreen();
}

void RenameDialog::wireEvents() {
    connect(okButton_, &QPushButton::clicked, this, &RenameDialog::okPressed);
    connect(quitButton_, &QPushButton::clicked, this, &RenameDialog::quitPressed);
    keywordBox_->installEventFilter(this);
    // The dialog filters itself too, so a key that a child ignored is seen here before QDialog's
    // own handling of Enter.
    installEventFilter(this);
}

bool RenameDialog::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        // Each activation puts the focus back in the box, even if a button had it before.
        keywordBox_->setFocus(Qt::ActiveWindowFocusReason);
    }
    return QDialog::event(event);
}

bool RenameDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == keywordBox_ || watched == this)) {
        return windowKeyPressed(static_cast<QKeyEvent*>(event));
    }
    return QDialog::eventFilter(watched, event);
}

bool RenameDialog::windowKeyPressed(const QKeyEvent* event) {
    if (event->key() == Qt::Key_O && heldModifiers(event) == Qt::AltModifier) {
        okPressed();
        return true;
    }
    if (event->key() == Qt::Key_Q && heldModifiers(event) == Qt::AltModifier) {
        quitPressed();
        return true;
    }
    if (isEnter(event)) {
        // accept() hides the dialog, but exec() returns only after this handler, so the box can
        // still be read.
        accept();
        replace();
        return true;
    }
    return false;
}

void RenameDialog::okPressed() {
    replace();
    accept();
}

void RenameDialog::quitPressed() {
    reject();
}

void RenameDialog::replace() {
    // The comparison is case-sensitive: "Tax" changed to "tax" goes on to the catalogue.
    if (keywordBox_->text() == shown_) {
        return;  // the name as it was, byte for byte
    }
    guarded(this,
            [this] { catalog_.replaceKeyword(row_, CodePage::fromQString(keywordBox_->text())); });
}

}  // namespace korvani
