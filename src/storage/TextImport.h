#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "storage/CodePageFit.h"
#include "storage/FileOps.h"
#include "storage/NoteFile.h"

namespace korvani {

// How a text file from elsewhere becomes a note's text: Read in a File, and a file dropped on
// the editor.
namespace TextImport {

// A file longer than this holds more characters than a note can, whatever its encoding (a
// character takes at most four bytes, after a byte-order mark of at most four).
constexpr std::size_t MaxFileBytes = 4 * NoteFile::MaxLoadBytes + 4;

// The note bytes a file's bytes stand for, before line breaks are normalized. UTF-16 with a
// byte-order mark (all of it valid: an even length, no unpaired surrogate, a NUL only at the
// very end), and valid UTF-8 that holds at least one multi-byte sequence, are held to the code
// page (fitToCodePage; the byte-order mark dropped, a NUL ending the text); any other bytes are
// Windows-1252 already and come back as they are, even when they begin as a byte-order mark.
FittedText noteBytes(std::string_view raw);

struct Loaded {
    bool changed = false;  // the buffer now holds another text
    ReplacedCharacters replaced;
};

// Loads the file at path into buffer as NoteFile::load does (line breaks normalized, a NUL
// ends the text, an equal text leaves the buffer alone), its bytes read by noteBytes. The
// limit of NoteFile::MaxLoadBytes applies to the bytes noteBytes gives. Throws PlatformError
// "Cannot open file <path>" or "Text greater than 32K"; the buffer is untouched on failure.
Loaded load(const std::string& path, std::string& buffer, FileOps& fs = FileOps::system());

}  // namespace TextImport
}  // namespace korvani
