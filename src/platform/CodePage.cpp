/*
 * Converts between stored bytes and Qt's UTF-16 text, in the encoding collectionEncoding() returns
 * at each call. Plain conversions keep line breaks as they are, while the editor ones turn CR LF
 * into "\n" and back. The offset functions add up the widths that fromEditorText would write, so
 * their break and surrogate rules must stay in step with it. The fitting functions pass text
 * through fitToCodePage and decode the resulting bytes, so the caller gets text as it would read
 * back from storage.
 */
#include "platform/CodePage.h"

#include <array>

#include "storage/TextEncoding.h"

namespace korvani::CodePage {
namespace {

void appendCodePoint(QString& out, char32_t c) {
    // A QChar is 16 bits, so U+1F600 goes in as the two halves D83D and DE00.
    if (c >= 0x10000) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(static_cast<char16_t>(c)));
    }
}

void encode(const TextEncoding& code, char32_t c, std::string& out) {
    if (code.holds(c)) {
        code.append(c, out);
    } else {
        out.push_back('?');
    }
}

// The bytes a character takes once stored.
qsizetype storedWidth(const TextEncoding& code, char32_t c) {
    // Outside UTF-8 a character is one byte, and so is ASCII in UTF-8. Others are encoded to be
    // measured, so one the encoding lacks counts as the single '?' written for it.
    if (!code.isUtf8() || c < 0x80) {
        return 1;
    }
    std::string bytes;
    encode(code, c, bytes);
    return static_cast<qsizetype>(bytes.size());
}

// Qt's text documents can hand out U+2029 or U+2028 where a line ends, so both count as breaks
// beside "\n".
bool isBreak(QChar c) {
    return c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

// Calls sink for each character of text as a code point, a surrogate pair as one.
template <typename F>
void forEachCodePoint(const QString& text, F&& sink) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        // A half without its partner falls to the else branch and is passed on alone as its own
        // value.
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            sink(QChar::surrogateToUcs4(c, text[i + 1]));
            ++i;
        } else {
            sink(static_cast<char32_t>(c.unicode()));
        }
    }
}

}  // namespace

QString toQString(std::string_view bytes) {
    const TextEncoding& code = collectionEncoding();
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        // decode returns how many bytes it used, which moves i to the next character.
        i += code.decode(bytes, i, c);
        appendCodePoint(out, c);
    }
    return out;
}

std::string fromQString(const QString& text) {
    const TextEncoding& code = collectionEncoding();
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    forEachCodePoint(text, [&](char32_t c) { encode(code, c, out); });
    return out;
}

QString toEditorText(std::string_view bytes) {
    const TextEncoding& code = collectionEncoding();
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t i = 0; i < bytes.size();) {
        if (bytes[i] == '\r') {
            // CR LF is taken as one break and a lone CR as one too, so "a\r\nb\rc" gives
            // "a\nb\nc". A lone LF is left to decode.
            i += i + 1 < bytes.size() && bytes[i + 1] == '\n' ? 2 : 1;
            out.append(u'\n');
            continue;
        }
        char32_t c = 0;
        i += code.decode(bytes, i, c);
        appendCodePoint(out, c);
    }
    return out;
}

std::string fromEditorText(const QString& text) {
    const TextEncoding& code = collectionEncoding();
    std::string out;
    // The spare 64 bytes take the added CRs of a text with few breaks; a longer result just grows
    // the string.
    out.reserve(static_cast<std::size_t>(text.size()) + 64);
    forEachCodePoint(text, [&](char32_t c) {
        if (c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            out.append("\r\n");
        } else {
            encode(code, c, out);
        }
    });
    return out;
}

qsizetype storedLength(const QString& editorText) {
    return storedOffset(editorText, editorText.size());
}

// Counts the bytes before index: in "a\nb", index 2 gives 1 + 2 = 3. An index past the end counts
// the whole text.
qsizetype storedOffset(const QString& editorText, qsizetype index) {
    const TextEncoding& code = collectionEncoding();
    qsizetype bytes = 0;
    const qsizetype end = std::min(index, editorText.size());
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = editorText[i];
        // The high half already counted the whole pair, so an index between the halves gives the
        // offset after the pair.
        if (c.isLowSurrogate() && i > 0 && editorText[i - 1].isHighSurrogate()) {
            continue;
        }
        if (isBreak(c)) {
            bytes += 2;
        } else if (c.isHighSurrogate() && i + 1 < editorText.size() &&
                   editorText[i + 1].isLowSurrogate()) {
            bytes += storedWidth(code, QChar::surrogateToUcs4(c, editorText[i + 1]));
        } else {
            bytes += storedWidth(code, c.unicode());
        }
    }
    return bytes;
}

qsizetype editorIndex(const QString& editorText, qsizetype storedOffset) {
    const TextEncoding& code = collectionEncoding();
    qsizetype bytes = 0;
    const qsizetype n = editorText.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = editorText[i];
        const bool pair = c.isHighSurrogate() && i + 1 < n && editorText[i + 1].isLowSurrogate();
        const qsizetype width =
            isBreak(c) ? 2
                       : storedWidth(code, pair ? QChar::surrogateToUcs4(c, editorText[i + 1])
                                                : char32_t{c.unicode()});
        // Stops before a character that would pass the offset. In "a\nb", offset 2 lies inside the
        // CR LF and gives index 1, the break itself; offset 3 gives index 2. An offset past the
        // end gives the text's length.
        if (bytes + width > storedOffset) {
            break;
        }
        bytes += width;
        i += pair ? 2 : 1;
    }
    return i;
}

namespace {

// The code points of text, with each "\n" as CR LF when crLf is set.
std::u32string codePoints(const QString& text, bool crLf) {
    std::u32string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    forEachCodePoint(text, [&](char32_t c) {
        if (crLf && c == u'\n') {
            out += U'\r';
        }
        out += c;
    });
    return out;
}

}  // namespace

Fitted fitEditorText(const QString& text, qsizetype room) {
    // Breaks are expanded to CR LF first so that each uses two bytes of the room. A negative room
    // becomes 0, since the cast to an unsigned type would make it huge.
    FittedText fitted = fitToCodePage(codePoints(text, true),
                                      static_cast<std::size_t>(std::max<qsizetype>(room, 0)));
    return {toEditorText(fitted.bytes), std::move(fitted.replaced), fitted.cut};
}

Fitted fitLineText(const QString& text) {
    QString line = text;
    // Done before fitting, so that a separator arrives as a line break and not as a character to
    // be replaced.
    line.replace(QChar::LineSeparator, u'\n').replace(QChar::ParagraphSeparator, u'\n');
    FittedText fitted = fitToCodePage(codePoints(line, false));
    return {toQString(fitted.bytes), std::move(fitted.replaced), fitted.cut};
}

}  // namespace korvani::CodePage
