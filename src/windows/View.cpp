#include "windows/View.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <optional>
#include <string>
#include <utility>

#include "catalogue/FindNext.h"
#include "catalogue/PrintJob.h"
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
#include "windows/Fileop.h"
#include "windows/NoteRecovery.h"
#include "windows/PressedCaptions.h"
#include "windows/WindowSetUp.h"

namespace korvani {
namespace {

// The size the user last gave a note window, for the next one this run opens.
QSize& keptSize() {
    static QSize size;
    return size;
}

}  // namespace

TViewrec::TViewrec(RunState& state, KeyCatalog& catalog, std::string note, std::string openedBy,
                   QWidget* parent, const RecoveryCopy* recovered)
    : QDialog(parent),
      state_(state),
      note_(state, catalog, dialogs_, std::move(note), std::move(openedBy)),
      recovered_(recovered) {
    setUpWindow(this, "Viewrec", "View Note");
    buildControls();
    placeControls();
    formCreate();
    // Wired once the note is in the editor: loading it is no change.
    wireEvents();
    recovery_ = new NoteRecovery(note_, Memo, this);
}

void TViewrec::buildControls() {
    // Made before the editor, so the editor covers it; it is there for Alt+K alone.
    BogusButton1 = named(new QPushButton(QStringLiteral("&kBogusButton"), this), "BogusButton1");
    BogusButton1->setAutoDefault(false);
    BogusButton1->setFocusPolicy(Qt::NoFocus);
    hideFromAssistiveTechnology(BogusButton1);  // a screen reader would offer a button nobody sees

    Memo = named(new NoteEditor(this), "Memo");
    Memo->setAccessibleName(QStringLiteral("Note text"));

    // Alt+K belongs to BogusButton1; the label only shows the underline. Its text holds no '&'
    // (the blanks are no-break spaces), so it makes no Alt letter of its own.
    AddKeywordText = makeLabel(
        "Add\xa0\xa0"
        "a new <u>K</u>eyword to above:",
        "AddKeywordText", this);
    AddKeywordText->setTextFormat(Qt::RichText);
    Keyword = makeKeywordBox("Keyword", this);
    labelControl(AddKeywordText, Keyword);
    Keyword->setToolTip(
        QStringLiteral("Enter text and press return to add a new keyword to this file."));
    Label1 = makeLabel("Keyword List", "Label1", this);

    KeywordCrossRef = new TiedListModel(this);
    KeyWordList = named(new ListBox(14, this), "KeyWordList");
    KeyWordList->setModel(KeywordCrossRef);
    labelControl(Label1, KeyWordList);
    KeyWordList->setToolTip(QStringLiteral("Select and pres DEL to DELETE"));
    KeyWordList->setFocusPolicy(Qt::ClickFocus);  // Tab passes it by

    Shape1 = named(new Band(Colours::DarkTeal, this), "Shape1");
    hideFromAssistiveTechnology(Shape1);
    FindButton = makeCaptionButton("note", "FindButton", QStringLiteral("find"), this);
    FindButton->setToolTip(QStringLiteral("Search through the current text for your keyword"));
    ReadInButton = makeCaptionButton("note", "ReadInButton", QStringLiteral("read-in"), this);
    ReadInButton->setToolTip(QStringLiteral(
        "Hint: To insert a file, first copy current text to clipboard (Ctrl-a, then Ctrl-c).  "
        "Then paste back to file (Ctrl-V) after file is read."));
    Save = makeCaptionButton("note", "Save", QStringLiteral("save"), this);
    PrintButton = makeCaptionButton("note", "PrintButton", QStringLiteral("print"), this);
    PrintButton->setToolTip(QStringLiteral("Send current text to printer/fax modem."));
    Quit = makeCaptionButton("note", "Quit", QStringLiteral("quit"), this);

    setTabChain({Memo, Keyword, FindButton, ReadInButton, Save, PrintButton, Quit});
    Memo->setFocus();
}

void TViewrec::placeControls() {
    const FontSpec labelFont{Face::Arial, 13, true, true};
    const FontSpec buttonFont{Face::Arial, 11};
    // The editor takes what the window grows by, the keyword list what it grows across; all
    // below the editor keeps to the bottom edge, the buttons spread along their band.
    const Edges below{Keep::Start, Keep::End};
    const Edges inBand{Keep::Spread, Keep::End};
    // Smallest: a few lines of the note, and room in the keyword list for a short keyword.
    const Placer p(this, {598, 550}, {Face::System, 13}, Sizing::Resizable, {560, 348});
    p.put(Memo, {16, 6, 561, 302}, {Face::Arial, 12}, Fill::Paper, {Keep::Stretch, Keep::Stretch});
    p.putAutoSized(AddKeywordText, {24, 324, 189, 16}, labelFont, below);
    p.put(Keyword, {221, 323, 137, 21}, {Face::Arial, 11, true}, Fill::TealField, below);
    p.putAutoSized(Label1, {351, 382, 80, 16}, labelFont, below);
    p.put(KeyWordList, {439, 315, 109, 149}, {Face::Arial, 11}, Fill::TealField,
          {Keep::Stretch, Keep::End});
    // Stays behind the editor whatever its size.
    p.put(BogusButton1, {52, 224, 145, 29}, below);
    p.put(Shape1, {0, 470, 589, 52}, {Keep::Stretch, Keep::End});
    p.put(FindButton, {31, 484, 85, 25}, buttonFont, Fill::Window, inBand);
    p.put(ReadInButton, {140, 484, 85, 25}, buttonFont, Fill::Window, inBand);
    p.put(Save, {260, 484, 81, 25}, buttonFont, Fill::Window, inBand);
    p.put(PrintButton, {372, 484, 81, 25}, buttonFont, Fill::Window, inBand);
    p.put(Quit, {480, 484, 81, 25}, buttonFont, Fill::Window, inBand);
    BogusButton1->lower();
    Shape1->lower();
    p.fitToScreen(keptSize().isValid() ? keptSize() : keptWindowSize(QStringLiteral("note")));
    keepWindowSize(this, QStringLiteral("note"));
}

void TViewrec::wireEvents() {
    connect(Memo, &NoteEditor::noteChanged, this, &TViewrec::memoChange);
    connect(Save, &QPushButton::clicked, this, &TViewrec::saveClick);
    connect(Quit, &QPushButton::clicked, this, &TViewrec::quitClick);
    connect(FindButton, &QPushButton::clicked, this, &TViewrec::findButtonClick);
    connect(PrintButton, &QPushButton::clicked, this, &TViewrec::printButtonClick);
    connect(ReadInButton, &QPushButton::clicked, this, &TViewrec::readInButtonClick);
    connect(Memo, &NoteEditor::fileDropped, this, &TViewrec::memoFileDrop);
    connect(BogusButton1, &QPushButton::clicked, this, &TViewrec::bogusButton1Click);
    // The keys other programs use for these; unlike an Alt letter they stay when a mouse press
    // has taken a caption's accelerator away.
    onKey(this, Qt::CTRL | Qt::Key_S, [this] { saveClick(); });
    onKey(this, Qt::CTRL | Qt::Key_F, [this] { findButtonClick(); });
    onKey(this, Qt::Key_F3, [this] { findAgain(false); });
    onKey(this, Qt::SHIFT | Qt::Key_F3, [this] { findAgain(true); });
    onKey(this, Qt::CTRL | Qt::Key_P, [this] { printButtonClick(); });
    // Closing asks to save changes, as Quit does.
    onKey(this, Qt::CTRL | Qt::Key_W, [this] { quitClick(); });
    // With the Find box open, Escape closes that first, wherever the focus went back to.
    onKey(this, Qt::Key_Escape, [this] {
        if (FindText && FindText->isVisible()) {
            FindText->close();
        } else {
            quitClick();
        }
    });
    // Tab passes the keyword list by; this is the keyboard's way there.
    onKey(this, Qt::ALT | Qt::Key_L, [this] { KeyWordList->setFocus(Qt::ShortcutFocusReason); });
    // The window sees every key before the control that has the focus.
    filterEveryControl(this, this);
}

// Open: the note's text, then the keywords that point to it.
void TViewrec::formCreate() {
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
    Memo->setNoteText(recovered_ ? note_.openRecovered(*recovered_) : note_.open());
    recovered_ = nullptr;
    showTies();
}

void TViewrec::showTies() {
    KeywordCrossRef->clear();
    for (int line = 0; line < static_cast<int>(note_.ties().size()); ++line) {
        KeywordCrossRef->append(CodePage::toQString(note_.keywordOf(line)),
                                note_.ties()[static_cast<std::size_t>(line)]);
    }
    shownTies_ = note_.tiesVersion();
}

bool TViewrec::eventFilter(QObject* watched, QEvent* event) {
    // Alt+K moves the focus at once: the button's animated click would come some 100 ms later,
    // and the keys typed meanwhile would land in the note.
    if (watched == BogusButton1 && event->type() == QEvent::Shortcut) {
        bogusButton1Click();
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
        return watched == Keyword;  // the editor, say, still breaks the line
    }
    if (watched == KeyWordList && key->key() == Qt::Key_Delete) {
        keyWordListKeyDown();
        return true;
    }
    return false;
}

void TViewrec::keyPressEvent(QKeyEvent* event) {
    if (isEnter(event) || event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TViewrec::addTypedKeyword() {
    if (Keyword->text().isEmpty()) {
        return;
    }
    const auto line = note_.addKeyword(CodePage::fromQString(Keyword->text()));
    if (note_.tiesVersion() != shownTies_) {
        showTies();  // the index was loaded again under the list
    } else if (line) {
        KeywordCrossRef->append(CodePage::toQString(note_.keywordOf(*line)),
                                note_.ties()[static_cast<std::size_t>(*line)]);
    }
    if (line) {
        Keyword->clear();
    }
}

void TViewrec::keyWordListKeyDown() {
    const int line = KeyWordList->selectedRow();
    const bool deleted = note_.deleteKeyword(line);
    if (note_.tiesVersion() != shownTies_) {
        showTies();
    } else if (deleted) {
        KeywordCrossRef->removeAt(line);
    }
}

void TViewrec::memoChange() {
    note_.textChanged();
}

void TViewrec::saveClick() {
    note_.save(Memo->noteText());
    if (auto shown = note_.takeTextToShow()) {
        Memo->setNoteText(*shown);
        note_.textShown();
        showTies();
    }
}

void TViewrec::quitClick() {
    close();
}

void TViewrec::done(int result) {
    if (!closed_) {
        // When the save on closing fails the window stays open, so nothing typed is lost.
        if (!note_.closeCheck(Memo->noteText())) {
            return;
        }
        closed_ = true;
        keptSize() = size();
        if (FindText) {
            FindText->close();
        }
    }
    QDialog::done(result);
}

void TViewrec::findButtonClick() {
    if (!FindText) {
        FindText = new FindDialog(this);
        FindText->setText(CodePage::toQString(searchText_));
        connect(FindText, &FindDialog::findNext, this, &TViewrec::findTextFind);
    }
    FindText->show();
    FindText->raise();
    FindText->activateWindow();
}

void TViewrec::findTextFind(const QString& text) {
    findFrom(text, false);
}

void TViewrec::showSearchText(const std::string& text) {
    searchText_ = text;
    Memo->markOccurrences(text);
    Memo->showFirstMark();
}

// F3 and Shift+F3 look for what the Find dialog holds, or would hold when first shown.
void TViewrec::findAgain(bool backwards) {
    const QString text = FindText ? FindText->text() : CodePage::toQString(searchText_);
    if (text.isEmpty()) {
        findButtonClick();
        return;
    }
    findFrom(text, backwards);
}

void TViewrec::findFrom(const QString& text, bool backwards) {
    guarded(this, [this, &text, backwards] {
        const Selection current{Memo->selectionStart(), Memo->selectionLength()};
        const std::string pattern = CodePage::fromQString(text);
        const auto found = backwards ? FindPrevious(Memo->noteText(), current, pattern)
                                     : FindNext(Memo->noteText(), current, pattern);
        if (found) {
            Memo->setSelection(found->start, found->length);
        } else {
            beep();
        }
    });
    activateWindow();
    Memo->setFocus(Qt::OtherFocusReason);
}

void TViewrec::printButtonClick() {
    guarded(this, [this] {
        QPrinter printer(QPrinter::HighResolution);
        if (!TextPrinter::choosePrinter(printer, this, CodePage::toQString(printFileName(note_)))) {
            return;
        }
        try {
            const BusyCursor busy;
            TextPrinter::printLines(printer, Memo->lines(),
                                    CodePage::toQString(printJobName(note_)));
        } catch (const InOutError&) {
            dialogs_.tell(MessageKind::Error, "Error Printing text.");
        }
    });
}

void TViewrec::readInButtonClick() {
    std::optional<std::string> path;
    {
        TReadIn chooser(state_, this);
        path = chooser.choose();
    }
    if (path && !path->empty()) {
        readIn(*path);
    }
}

// A file dropped on the editor is read in as Read in a File reads it.
void TViewrec::memoFileDrop(const QByteArray& path) {
    readIn(path.toStdString());
}

void TViewrec::readIn(const std::string& path) {
    std::string text = Memo->noteText();
    if (note_.readIn(path, text)) {
        Memo->setNoteText(text);
    }
}

void TViewrec::bogusButton1Click() {
    Keyword->setFocus(Qt::ShortcutFocusReason);
}

}  // namespace korvani
