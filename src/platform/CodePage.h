#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "storage/CodePageFit.h"

namespace korvani {

// The one boundary between the program's Windows-1252 bytes and Qt's text. One byte is one
// character; a character Windows-1252 cannot hold becomes '?' on the way back.
namespace CodePage {

QString toQString(std::string_view bytes);
std::string fromQString(const QString& text);

// For the editor, whose line break is "\n": CR LF (and a lone CR or LF) become "\n" on the way
// in, and every "\n" becomes CR LF on the way out.
QString toEditorText(std::string_view crlfBytes);
std::string fromEditorText(const QString& text);

// How many bytes text takes once stored with CR LF line breaks (one per character, two per
// line break), and the reverse: the index into text that lies at a byte offset of that form.
// A surrogate pair is one character; an offset inside a CR LF lands on the line break.
qsizetype storedLength(const QString& editorText);
qsizetype storedOffset(const QString& editorText, qsizetype index);
qsizetype editorIndex(const QString& editorText, qsizetype storedOffset);

// Text entering an editor or a keyword box, held to what a note can store (fitToCodePage): a
// character the code page lacks is replaced as it enters, so the screen never shows what a
// save would change.
struct Fitted {
    QString text;
    ReplacedCharacters replaced;
    bool cut = false;  // stopped at the room given
};
// For the editor: "\n" line breaks, at most room bytes as stored (a line break is two).
Fitted fitEditorText(const QString& text, qsizetype room);
// For a one-line box; a line or paragraph separator becomes "\n", as a pasted line break is.
Fitted fitLineText(const QString& text);

}  // namespace CodePage
}  // namespace korvani
