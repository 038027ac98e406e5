#pragma once

#include <QPlainTextEdit>
#include <string>
#include <string_view>

#include "storage/CodePageFit.h"

namespace korvani {

// The multi-line editor. Its text goes in and out as Windows-1252 bytes with CR LF line
// breaks, and its selection is counted in that form (a line break is two). Text typed, pasted,
// dropped or committed by an input method is held to the code page as it enters, and a paste
// or drop that lost characters, or was cut at the limit, says so. Typing and pasting stop at a
// limit counted as stored; text set by the program may be longer. A file dropped on it is not
// pasted: fileDropped hands its path on.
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

    // Marks every occurrence of pattern (bytes, compared as stored) with the highlight colour
    // at reduced strength. The marks are extra selections, so neither the caret nor the
    // selection moves and nothing is copied, saved or printed with them; they follow edits.
    // An empty pattern takes them away.
    void markOccurrences(std::string_view pattern);
    // Scrolls the first mark into view, now or once the editor is shown; the caret stays.
    void showFirstMark();

signals:
    // The text changed: typing, pasting, deleting, undo, or a new text set by the program.
    void noteChanged();
    // One local file was dropped (its path as the file system spells it). Comes after the drop
    // has ended, so whatever it shows does not hold up the program the file came from.
    void fileDropped(const QByteArray& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QString rawText() const;
    qsizetype roomLeft() const;  // bytes that may still be typed over the selection
    // The one local file a drag brings; empty when it brings text, refused when several files.
    QByteArray droppedFile(const QMimeData* mime, bool& refused) const;
    template <typename Event, typename Otherwise>
    void acceptFileDrag(Event* event, Otherwise&& otherwise);
    // Says that a paste or drop was cut at the limit, and what it replaced.
    void tellLost(bool cut, const ReplacedCharacters& replaced);
    void tellTypedReplacement(const ReplacedCharacters& replaced);

    void refreshMarks();
    void scrollToFirstMark();

    qsizetype limit_ = DefaultTypingLimit;
    bool settingText_ = false;
    // A typed character the code page lacks has been replaced in this window: said once.
    bool toldTypedReplacement_ = false;
    QString marked_;
    bool firstMarkPending_ = false;
};

}  // namespace korvani
