#include "platform/NoteEditor.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include "platform/Beep.h"
#include "platform/CodePage.h"

namespace korvani {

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
    if (text.isEmpty()) {
        return {};
    }
    QStringList out = text.split(u'\n');
    if (text.endsWith(u'\n')) {
        out.removeLast();
    }
    return out;
}

qsizetype NoteEditor::roomLeft() const {
    return limit_ - storedLength() + selectionLength();
}

void NoteEditor::keyPressEvent(QKeyEvent* event) {
    if (!isReadOnly() && !event->matches(QKeySequence::Paste)) {
        qsizetype adds = 0;
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            adds = 2;
        } else if (const QString t = event->text();
                   !t.isEmpty() && (t[0].isPrint() || t[0] == u'\t')) {
            adds = CodePage::storedLength(t);
        }
        if (adds > 0 && adds > roomLeft()) {
            beep();
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void NoteEditor::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    if (!commit.isEmpty() && CodePage::storedLength(commit) > roomLeft()) {
        beep();
        QInputMethodEvent refused(event->preeditString(), event->attributes());
        QPlainTextEdit::inputMethodEvent(&refused);
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

// A paste or drop takes as much as fits, never half a line break.
void NoteEditor::insertFromMimeData(const QMimeData* source) {
    if (source == nullptr || !source->hasText() || isReadOnly()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QString text = source->text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    const qsizetype room = std::max<qsizetype>(roomLeft(), 0);
    if (CodePage::storedLength(text) > room) {
        text.truncate(CodePage::editorIndex(text, room));
        beep();
    }
    if (!text.isEmpty()) {
        QTextCursor c = textCursor();
        c.insertText(text);
        setTextCursor(c);
        ensureCursorVisible();
    }
}

}  // namespace korvani
