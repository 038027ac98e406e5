#include "windows/NoteWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <optional>
#include <string>
#include <utility>

#include "note/FindNext.h"
#include "note/PrintJob.h"
#include "platform/Accessibility.h"
#include "platform/Beep.h"
#include "platform/BusyCursor.h"
#include "platform/CaptionButton.h"
#include "platform/CodePage.h"
#include "platform/Controls.h"
#include "platform/EventGuard.h"
#include "platform/FindDialog.h"
#include "platform/KeyEvents.h"
#include "platform/ListBox.h"
#include "platform/NoteEditor.h"
#include "platform/Placer.h"
#include "platform/TextPrinter.h"
#include "platform/TiedListModel.h"
#include "storage/Errors.h"
#include "windows/NoteRecovery.h"
#include "windows/PressedCaptions.h"
#include "windows/ReadInChooser.h"
#include "windows/WindowSetUp.h"

namespace korvani {
namespace {

// The size the user last gave a note window, for the next one this run opens.
QSize& keptSize() {
    static QSize size;
    return size;
}

}  // namespace

NoteWindow::NoteWindow(RunState& state, KeyCatalog& catalog, std::string note, std::string openedBy,
                       QWidget* parent, const RecoveryCopy* recovered)
    : QDialog(parent),
      state_(state),
      note_(state, catalog, dialogs_, std::move(note), std::move(openedBy)),
      recovered_(recovered) {
    setUpWindow(this, "Viewrec", "View Note");
    buildControls();
    placeControls();
    loadNote();
    // Wired once the note is in the editor: loading it is no change.
    wireEvents();
    recovery_ = new NoteRecovery(note_, editor_, this);
}

void NoteWindow::buildControls() {
    // Made before the editor, so the editor covers it; it is there for Alt+K alone.
    hiddenButton_ = named(new QPushButton(QStringLiteral("&kBogusButton"), this), "BogusButton1");
    hiddenButton_->setAutoDefault(false);
    hiddenButton_->setFocusPolicy(Qt::NoFocus);
    hideFromAssistiveTechnology(hiddenButton_);  // a screen reader would offer a button nobody sees

    editor_ = named(new NoteEditor(this), "Memo");
    editor_->setAccessibleName(QStringLiteral("Note text"));

    // Alt+K belongs to hiddenButton_; the label only shows the underline. Its text holds no '&'
    // (the blanks are no-break spaces), so it makes no Alt letter of its own.
    addKeywordCaption_ = makeLabel(
        "Add\xa0\xa0"
        "a new <u>K</u>eyword to above:",
        "AddKeywordText", this);
    addKeywordCaption_->setTextFormat(Qt::RichText);
    keywordBox_ = makeKeywordBox("Keyword", this);
    labelControl(addKeywordCaption_, keywordBox_);
    keywordBox_->setToolTip(
        QStringLiteral("Enter text and press return to add a new keyword to this file."));
    listCaption_ = makeLabel("Keyword List", "Label1", this);

    tiedKeywords_ = new TiedListModel(this);
    keywordList_ = named(new ListBox(14, this), "KeyWordList");
    keywordList_->setModel(tiedKeywords_);
    labelControl(listCaption_, keywordList_);
    keywordList_->setToolTip(QStringLiteral("Select and pres DEL to DELETE"));
    keywordList_->setFocusPolicy(Qt::ClickFocus);  // Tab passes it by

    decorBand_ = named(new Band(Colours::DarkTeal, this), "Shape1");
    hideFromAssistiveTechnology(decorBand_);
    findButton_ = makeCaptionButton("note", "FindButton", QStringLiteral("find"), this);
    findButton_->setToolTip(QStringLiteral("Search through the current text for your keyword"));
    readInButton_ = makeCaptionButton("note", "ReadInButton", QStringLiteral("read-in"), this);
    readInButton_->setToolTip(QStringLiteral(
        "Hint: To insert a file, first copy current text to clipboard (Ctrl-a, then Ctrl-c).  "
        "Then paste back to file (Ctrl-V) after file is read."));
    saveButton_ = makeCaptionButton("note", "Save", QStringLiteral("save"), this);
    printButton_ = makeCaptionButton("note", "PrintButton", QStringLiteral("print"), this);
    printButton_->setToolTip(QStringLiteral("Send current text to printer/fax modem."));
    quitButton_ = makeCaptionButton("note", "Quit", QStringLiteral("quit"), this);

    setTabChain(
        {editor_, keywordBox_, findButton_, readInButton_, saveButton_, printButton_, quitButton_});
    editor_->setFocus();
}

void NoteWindow::placeControls() {
    const FontSpec labelFont{Face::Arial, 13, true, true};
    const FontSpec buttonFont{Face::Arial, 11};
    // The editor takes what the window grows by, the keyword list what it grows across; all
    // below the editor keeps to the bottom edge, the buttons spread along their band.
    const Edges below{Keep::Start, Keep::End};
    const Edges inBand{Keep::Spread, Keep::End};
    // Smallest: a few lines of the note, and room in the keyword list for a short keyword.
    const Placer p(this, {598, 550}, {Face::System, 13}, Sizing::Resizable, {560, 348});
    p.put(editor_, {16, 6, 561, 302}, {Face::Arial, 12}, Fill::Paper,
          {Keep::Stretch, Keep::Stretch});
    p.putAutoSized(addKeywordCaption_, {24, 324, 189, 16}, labelFont, below);
    p.put(keywordBox_, {221, 323, 137, 21}, {Face::Arial, 11, true}, Fill::TealField, below);
    p.putAutoSized(listCaption_, {351, 382, 80, 16}, labelFont, below);
    p.put(keywordList_, {439, 315, 109, 149}, {Face::Arial, 11}, Fill::TealField,
          {Keep::Stretch, Keep::End});
    // Stays behind the editor whatever its size.
    p.put(hiddenButton_, {52, 224, 145, 29}, below);
    p.put(decorBand_, {0, 470, 589, 52}, {Keep::Stretch, Keep::End});
    p.put(findButton_, {31, 484, 85, 25}, buttonFont, Fill::Window, inBand);
    p.put(readInButton_, {140, 484, 85, 25}, buttonFont, Fill::Window, inBand);
    p.put(saveButton_, {260, 484, 81, 25}, buttonFont, Fill::Window, inBand);
    p.put(printButton_, {372, 484, 81, 25}, buttonFont, Fill::Window, inBand);
    p.put(quitButton_, {480, 484, 81, 25}, buttonFont, Fill::Window, inBand);
    hiddenButton_->lower();
    decorBand_->lower();
    p.fitToScreen(keptSize().isValid() ? keptSize() : keptWindowSize(QStringLiteral("note")));
    keepWindowSize(this, QStringLiteral("note"));
}

void NoteWindow::wireEvents() {
    connect(editor_, &NoteEditor::noteChanged, this, &NoteWindow::textEdited);
    connect(saveButton_, &QPushButton::clicked, this, &NoteWindow::savePressed);
    connect(quitButton_, &QPushButton::clicked, this, &NoteWindow::quitPressed);
    connect(findButton_, &QPushButton::clicked, this, &NoteWindow::findPressed);
    connect(printButton_, &QPushButton::clicked, this, &NoteWindow::printPressed);
    connect(readInButton_, &QPushButton::clicked, this, &NoteWindow::readInPressed);
    connect(editor_, &NoteEditor::fileDropped, this, &NoteWindow::readInDropped);
    connect(hiddenButton_, &QPushButton::clicked, this, &NoteWindow::hiddenButtonPressed);
    // The keys other programs use for these; unlike an Alt letter they stay when a mouse press
    // has taken a caption's accelerator away.
    onKey(this, Qt::CTRL | Qt::Key_S, [this] { savePressed(); });
    onKey(this, Qt::CTRL | Qt::Key_F, [this] { findPressed(); });
    onKey(this, Qt::Key_F3, [this] { findAgain(false); });
    onKey(this, Qt::SHIFT | Qt::Key_F3, [this] { findAgain(true); });
    onKey(this, Qt::CTRL | Qt::Key_P, [this] { printPressed(); });
    // Closing asks to save changes, as Quit does.
    onKey(this, Qt::CTRL | Qt::Key_W, [this] { quitPressed(); });
    // With the Find box open, Escape closes that first, wherever the focus went back to.
    onKey(this, Qt::Key_Escape, [this] {
        if (findDialog_ && findDialog_->isVisible()) {
            findDialog_->close();
        } else {
            quitPressed();
        }
    });
    // Tab passes the keyword list by; this is the keyboard's way there.
    onKey(this, Qt::ALT | Qt::Key_L, [this] { keywordList_->setFocus(Qt::ShortcutFocusReason); });
    // The window sees every key before the control that has the focus.
    filterEveryControl(this, this);
}

// Open: the note's text, then the keywords that point to it.
void NoteWindow::loadNote() {
    std::optional<RecoveryCopy> kept;
    if (recovered_ == nullptr) {
        // Over the window the note was opened from, as this one is not up yet; the user asked
        // for the note, not for this question, so keys typed ahead do not answer it.
        QtUserDialogs over(parentWidget() != nullptr ? parentWidget()
                                                     : QApplication::activeWindow());
        const QtUserDialogs::Unasked unasked;
        kept = note_.askAboutKeptCopies(over);
        if (kept) {
            recovered_ = &*kept;
        }
    }
    editor_->setNoteText(recovered_ ? note_.openRecovered(*recovered_) : note_.open());
    recovered_ = nullptr;
    showTies();
}

void NoteWindow::showTies() {
    tiedKeywords_->clear();
    for (int line = 0; line < static_cast<int>(note_.ties().size()); ++line) {
        tiedKeywords_->append(CodePage::toQString(note_.keywordOf(line)),
                              note_.ties()[static_cast<std::size_t>(line)]);
    }
    shownTies_ = note_.tiesVersion();
}

bool NoteWindow::eventFilter(QObject* watched, QEvent* event) {
    // Alt+K moves the focus at once: the button's animated click would come some 100 ms later,
    // and the keys typed meanwhile would land in the note.
    if (watched == hiddenButton_ && event->type() == QEvent::Shortcut) {
        hiddenButtonPressed();
        return true;
    }
    if (event->type() != QEvent::KeyPress) {
        return QDialog::eventFilter(watched, event);
    }
    // A key that a control passes on to its parent comes by again; it counts once, where it
    // was first delivered.
    QWidget* first = QApplication::focusWidget();
    if (watched != (first != nullptr && isAncestorOf(first) ? first : this)) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (isEnter(key)) {
        addTypedKeyword();
        return watched == keywordBox_;  // the editor, say, still breaks the line
    }
    if (watched == keywordList_ && key->key() == Qt::Key_Delete) {
        deleteSelectedKeyword();
        return true;
    }
    return false;
}

void NoteWindow::keyPressEvent(QKeyEvent* event) {
    if (isEnter(event) || event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void NoteWindow::addTypedKeyword() {
    if (keywordBox_->text().isEmpty()) {
        return;
    }
    const auto line = note_.addKeyword(CodePage::fromQString(keywordBox_->text()));
    if (note_.tiesVersion() != shownTies_) {
        showTies();  // the index was loaded again under the list
    } else if (line) {
        tiedKeywords_->append(CodePage::toQString(note_.keywordOf(*line)),
                              note_.ties()[static_cast<std::size_t>(*line)]);
    }
    if (line) {
        keywordBox_->clear();
    }
}

void NoteWindow::deleteSelectedKeyword() {
    const int line = keywordList_->selectedRow();
    const bool deleted = note_.deleteKeyword(line);
    if (note_.tiesVersion() != shownTies_) {
        showTies();
    } else if (deleted) {
        tiedKeywords_->removeAt(line);
    }
}

void NoteWindow::textEdited() {
    note_.textChanged();
}

void NoteWindow::savePressed() {
    note_.save(editor_->noteText());
    if (auto shown = note_.takeTextToShow()) {
        editor_->setNoteText(*shown);
        note_.textShown();
        showTies();
    }
}

void NoteWindow::quitPressed() {
    close();
}

void NoteWindow::done(int result) {
    if (!closed_) {
        // When the save on closing fails the window stays open, so nothing typed is lost.
        if (!note_.closeCheck(editor_->noteText())) {
            return;
        }
        closed_ = true;
        keptSize() = size();
        if (findDialog_) {
            findDialog_->close();
        }
    }
    QDialog::done(result);
}

void NoteWindow::findPressed() {
    if (!findDialog_) {
        findDialog_ = new FindDialog(this);
        findDialog_->setText(CodePage::toQString(searchText_));
        connect(findDialog_, &FindDialog::findNext, this, &NoteWindow::findRequested);
    }
    findDialog_->show();
    findDialog_->raise();
    findDialog_->activateWindow();
}

void NoteWindow::findRequested(const QString& text) {
    findFrom(text, false);
}

void NoteWindow::showSearchText(const std::string& text) {
    searchText_ = text;
    editor_->markOccurrences(text);
    editor_->showFirstMark();
}

// F3 and Shift+F3 look for what the Find dialog holds, or would hold when first shown.
void NoteWindow::findAgain(bool backwards) {
    const QString text = findDialog_ ? findDialog_->text() : CodePage::toQString(searchText_);
    if (text.isEmpty()) {
        findPressed();
        return;
    }
    findFrom(text, backwards);
}

void NoteWindow::findFrom(const QString& text, bool backwards) {
    guarded(this, [this, &text, backwards] {
        const Selection current{editor_->selectionStart(), editor_->selectionLength()};
        const std::string pattern = CodePage::fromQString(text);
        const auto found = backwards ? findPrevious(editor_->noteText(), current, pattern)
                                     : findNext(editor_->noteText(), current, pattern);
        if (found) {
            editor_->setSelection(found->start, found->length);
        } else {
            beep();
        }
    });
    activateWindow();
    editor_->setFocus(Qt::OtherFocusReason);
}

void NoteWindow::printPressed() {
    guarded(this, [this] {
        QPrinter printer(QPrinter::HighResolution);
        if (!TextPrinter::choosePrinter(printer, this, CodePage::toQString(printFileName(note_)))) {
            return;
        }
        try {
            const BusyCursor busy;
            TextPrinter::printLines(printer, editor_->lines(),
                                    CodePage::toQString(printJobName(note_)));
        } catch (const InOutError&) {
            dialogs_.tell(MessageKind::Error, "Error Printing text.");
        }
    });
}

void NoteWindow::readInPressed() {
    std::optional<std::string> path;
    {
        ReadInChooser chooser(state_, this);
        path = chooser.choose();
    }
    if (path && !path->empty()) {
        readIn(*path);
    }
}

// A file dropped on the editor is read in as Read in a File reads it.
void NoteWindow::readInDropped(const QByteArray& path) {
    readIn(path.toStdString());
}

void NoteWindow::readIn(const std::string& path) {
    std::string text = editor_->noteText();
    if (note_.readIn(path, text)) {
        editor_->setNoteText(text);
    }
}

void NoteWindow::hiddenButtonPressed() {
    keywordBox_->setFocus(Qt::ShortcutFocusReason);
}

}  // namespace korvani
