#pragma once

#include <QPlainTextEdit>
#include <string>
#include <string_view>

namespace korvani {

// The multi-line editor. Its text goes in and out as Windows-1252 bytes with CR LF line
// breaks, and its selection is counted in that form (a line break is two). Typing and pasting
// stop at a limit counted the same way; text set by the program may be longer.
class NoteEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr qsizetype DefaultTypingLimit = 31999;

    explicit NoteEditor(QWidget* parent = nullptr);

    std::string noteText() const;
    // Replaces the whole text; emits noteChanged only when the text differs.
    void setNoteText(std::string_view crlfBytes);

    qsizetype selectionStart() const;
    qsizetype selectionLength() const;
    void setSelection(qsizetype start, qsizetype length);

    qsizetype typingLimit() const { return limit_; }
    void setTypingLimit(qsizetype limit) { limit_ = limit; }
    // The text's length as the file holds it.
    qsizetype storedLength() const;

    // The text's lines, as a list of lines would hold them (no empty line after a final break).
    QStringList lines() const;

signals:
    // The text changed: typing, pasting, deleting, undo, or a new text set by the program.
    void noteChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    QString rawText() const;
    qsizetype roomLeft() const;  // bytes that may still be typed over the selection

    qsizetype limit_ = DefaultTypingLimit;
    bool settingText_ = false;
};

}  // namespace korvani
