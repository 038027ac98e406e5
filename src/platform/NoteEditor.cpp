#include "platform/NoteEditor.h"

#include "storage/TextEncoding.h"

#include <QFile>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "platform/Beep.h"
#include "platform/CodePage.h"
#include "platform/QtUserDialogs.h"

namespace korvani {
namespace {

// A key that types text, as the editor would insert it: printable, a tab, or what isPrint
// leaves out but the editor still takes (a surrogate pair, a format or private-use character).
bool isTyped(const QString& text) {
    return !text.isEmpty() && (text[0].category() != QChar::Other_Control || text[0] == u'\t');
}

}  // namespace

NoteEditor::NoteEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(false);
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (!settingText_ && (removed != 0 || added != 0)) {
            emit noteChanged();
        }
    });
    connect(document(), &QTextDocument::contentsChanged, this, &NoteEditor::refreshMarks);
}

// toPlainText() would turn non-breaking spaces into spaces; the raw text keeps every byte.
QString NoteEditor::rawText() const {
    return document()->toRawText();
}

std::string NoteEditor::noteText() const {
    return CodePage::fromEditorText(rawText());
}

void NoteEditor::setNoteText(std::string_view crlfBytes) {
    const QString text = CodePage::toEditorText(crlfBytes);
    QString current = rawText();
    // The raw text marks block ends with U+2029 and soft breaks with U+2028; unless both become
    // \n, a text with line breaks would look changed when it is the same.
    current.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
    if (text == current) {
        return;
    }
    settingText_ = true;  // one change, not the clearing and the filling
    setPlainText(text);
    settingText_ = false;
    emit noteChanged();
}

qsizetype NoteEditor::storedLength() const {
    return CodePage::storedLength(rawText());
}

qsizetype NoteEditor::selectionStart() const {
    // Cursor positions index the raw text directly. In "ab", break, "cd" the position after the
    // break is 3, but its stored offset is 4.
    return CodePage::storedOffset(rawText(), textCursor().selectionStart());
}

qsizetype NoteEditor::selectionLength() const {
    const QString text = rawText();
    const QTextCursor c = textCursor();
    return CodePage::storedOffset(text, c.selectionEnd()) -
           CodePage::storedOffset(text, c.selectionStart());
}

void NoteEditor::setSelection(qsizetype start, qsizetype length) {
    const QString text = rawText();
    const auto from = CodePage::editorIndex(text, start);
    // With "ab", break, "cd", start 0 and length 3 end between CR and LF. If editorIndex answers
    // 2, its stored offset 2 is less than 3, so the end moves on to 3, past the break.
    auto to = CodePage::editorIndex(text, start + length);
    // An end inside a CR LF takes the whole line break.
    if (to < text.size() && CodePage::storedOffset(text, to) < start + length) {
        ++to;
    }
    QTextCursor c = textCursor();
    c.setPosition(static_cast<int>(from));
    c.setPosition(static_cast<int>(to), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

QStringList NoteEditor::lines() const {
    QString text = rawText();
    text.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
    // Splitting an empty string would give one empty line, not none.
    if (text.isEmpty()) {
        return {};
    }
    QStringList out = text.split(u'\n');
    // "a\nb\n" splits into a, b and an empty piece, which is dropped; a lone "\n" still gives one
    // empty line.
    if (text.endsWith(u'\n')) {
        out.removeLast();
    }
    return out;
}

// A pattern without line breaks has the same occurrences in the editor's text as in the stored
// bytes, one character to a byte; one with a line break never comes from a one-line box.
void NoteEditor::markOccurrences(std::string_view pattern) {
    marked_ = pattern.find_first_of("\r\n") == std::string_view::npos ? CodePage::toQString(pattern)
                                                                      : QString();
    refreshMarks();
}

void NoteEditor::refreshMarks() {
    if (marked_.isEmpty()) {
        if (!extraSelections().isEmpty()) {
            setExtraSelections({});
        }
        return;
    }
    QColor colour = palette().color(QPalette::Highlight);
    colour.setAlpha(96);
    const QString text = rawText();
    QList<QTextEdit::ExtraSelection> marks;
    for (qsizetype at = text.indexOf(marked_, 0, Qt::CaseSensitive); at >= 0;
         at = text.indexOf(marked_, at + marked_.size(), Qt::CaseSensitive)) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(document());
        mark.cursor.setPosition(static_cast<int>(at));
        mark.cursor.setPosition(static_cast<int>(at + marked_.size()), QTextCursor::KeepAnchor);
        mark.format.setBackground(colour);
        marks.append(mark);
    }
    setExtraSelections(marks);
}

void NoteEditor::showFirstMark() {
    if (isVisible()) {
        scrollToFirstMark();
    } else {
        firstMarkPending_ = true;
    }
}

void NoteEditor::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    if (firstMarkPending_) {
        firstMarkPending_ = false;
        scrollToFirstMark();
    }
}

// The editor scrolls only to its caret, so the caret goes there for a moment and comes back
// without scrolling again.
void NoteEditor::scrollToFirstMark() {
    const auto marks = extraSelections();
    if (marks.isEmpty()) {
        return;
    }
    const QTextCursor caret = textCursor();
    const QSignalBlocker quiet(this);
    QTextCursor first = marks.front().cursor;
    first.setPosition(first.selectionEnd());
    setTextCursor(first);
    ensureCursorVisible();
    first.setPosition(marks.front().cursor.selectionStart());
    setTextCursor(first);
    ensureCursorVisible();
    const int across = horizontalScrollBar()->value();
    const int down = verticalScrollBar()->value();
    setTextCursor(caret);
    horizontalScrollBar()->setValue(across);
    verticalScrollBar()->setValue(down);
}

qsizetype NoteEditor::roomLeft() const {
    // Typing replaces the selection, so its bytes count as free: 31999 stored with 10 selected at
    // the default limit leaves 10. Negative when the program has set a longer text.
    return limit_ - storedLength() + selectionLength();
}

void NoteEditor::keyPressEvent(QKeyEvent* event) {
    if (isReadOnly() || event->matches(QKeySequence::Paste)) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (roomLeft() < 2) {
            beep();
            event->accept();
            return;
        }
    } else if (const QString t = event->text(); isTyped(t)) {
        // A typed character the code page lacks is replaced on screen at once; the first time
        // in this window the user is told what it became.
        const CodePage::Fitted kept = CodePage::fitEditorText(t, roomLeft());
        if (kept.cut || kept.text.isEmpty()) {
            beep();
            event->accept();
            return;
        }
        if (kept.text != t) {
            QKeyEvent typed(event->type(), event->key(), event->modifiers(), kept.text,
                            event->isAutoRepeat(), static_cast<quint16>(event->count()));
            QPlainTextEdit::keyPressEvent(&typed);
            event->setAccepted(typed.isAccepted());
            tellTypedReplacement(kept.replaced);
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void NoteEditor::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    if (commit.isEmpty() || isReadOnly()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    const CodePage::Fitted kept = CodePage::fitEditorText(commit, roomLeft());
    if (kept.cut) {
        beep();
        QInputMethodEvent refused(event->preeditString(), event->attributes());
        QPlainTextEdit::inputMethodEvent(&refused);
        return;
    }
    if (kept.text == commit) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent held(event->preeditString(), event->attributes());
    held.setCommitString(kept.text, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&held);
    tellTypedReplacement(kept.replaced);
}

void NoteEditor::tellTypedReplacement(const ReplacedCharacters& replaced) {
    if (toldTypedReplacement_ || !replaced.any() || collectionEncoding().isWindows1252()) {
        return;
    }
    toldTypedReplacement_ = true;
    tellLost(false, replaced);
}

// A paste or drop takes as much as fits, never half a line break or half a stand-in.
void NoteEditor::insertFromMimeData(const QMimeData* source) {
    if (source == nullptr || !source->hasText() || isReadOnly()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QString text = source->text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    const CodePage::Fitted kept = CodePage::fitEditorText(text, roomLeft());
    if (kept.cut) {
        beep();
    }
    if (!kept.text.isEmpty()) {
        QTextCursor c = textCursor();
        c.insertText(kept.text);
        setTextCursor(c);
        ensureCursorVisible();
    }
    if (kept.cut || kept.replaced.any()) {
        tellLost(kept.cut, kept.replaced);
    }
}

// Told once the paste or drop is over: a box shown in the middle of a drop would hold up the
// program the drag came from.
void NoteEditor::tellLost(bool cut, const ReplacedCharacters& replaced) {
    const std::string replacedMessage =
        replaced.any() ? replaced.message(HeldIn::Note) : std::string();
    const std::string cutMessage =
        cut ? "The note can hold " + QLocale(QLocale::English).toString(limit_).toStdString() +
                  " characters; the pasted text was cut to fit."
            : std::string();
    QTimer::singleShot(0, this, [this, cutMessage, replacedMessage] {
        if (!cutMessage.empty()) {
            QtUserDialogs(this).tell(QStringLiteral("Korvani"), cutMessage);
        }
        if (!replacedMessage.empty()) {
            QtUserDialogs(this).tellUtf8(MessageKind::Information, replacedMessage);
        }
    });
}

QByteArray NoteEditor::droppedFile(const QMimeData* mime, bool& refused) const {
    refused = false;
    if (mime == nullptr || isReadOnly() || !mime->hasUrls()) {
        return {};
    }
    const QList<QUrl> urls = mime->urls();
    const bool allFiles =
        std::all_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); });
    if (urls.isEmpty() || !allFiles) {
        return {};  // a link from a web page, say: pasted as its text
    }
    if (urls.size() > 1) {
        refused = true;  // one note, one file
        return {};
    }
    return QFile::encodeName(urls.front().toLocalFile());
}

// A file the editor reads in is taken as a copy; several files are refused; anything else
// (text, a link) goes to the editor's own handling.
template <typename Event, typename Otherwise>
void NoteEditor::acceptFileDrag(Event* event, Otherwise&& otherwise) {
    bool refused = false;
    if (!droppedFile(event->mimeData(), refused).isEmpty()) {
        // Copy, not move, since a source may delete its file after a move.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else if (refused) {
        event->ignore();
    } else {
        otherwise();
    }
}

void NoteEditor::dragEnterEvent(QDragEnterEvent* event) {
    acceptFileDrag(event, [&] { QPlainTextEdit::dragEnterEvent(event); });
}

void NoteEditor::dragMoveEvent(QDragMoveEvent* event) {
    acceptFileDrag(event, [&] { QPlainTextEdit::dragMoveEvent(event); });
}

void NoteEditor::dropEvent(QDropEvent* event) {
    bool refused = false;
    const QByteArray path = droppedFile(event->mimeData(), refused);
    if (path.isEmpty()) {
        if (refused) {
            event->ignore();
        } else {
            QPlainTextEdit::dropEvent(event);
        }
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The path is captured by value, as the event and its data are gone when the timer fires.
    QTimer::singleShot(0, this, [this, path] { emit fileDropped(path); });
}

}  // namespace korvani
