/*
 * Converts between stored bytes and Qt strings one character at a time. The plain pair keeps line
 * breaks as they are, while the editor pair folds them to "\n" and writes them back as CR LF. The
 * length and offset functions count without converting, so their widths must agree with what
 * fromEditorText writes. The fitting functions go to code points, through fitToCodePage and back
 * to text, so the result holds what the bytes can express.
 */
#include "platform/CodePage.h"

#include <array>

#include "storage/Windows1252.h"

namespace korvani::CodePage {
namespace {

QChar decode(unsigned char b) {
    return QChar(static_cast<char16_t>(Windows1252::toUnicode(b)));
}

char encode(char32_t c) {
    // A negative result means the code page has no byte for c.
    const int b = Windows1252::fromUnicode(c);
    return b < 0 ? '?' : static_cast<char>(static_cast<unsigned char>(b));
}

bool isBreak(QChar c) {
    return c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

// Calls sink for each character of text as a code point, a surrogate pair as one.
template <typename F>
void forEachCodePoint(const QString& text, F&& sink) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        // Half a pair standing alone is passed on as a character of its own, so it still yields
        // one byte and the offset counts below stay right.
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
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (char b : bytes) {
        out.append(decode(static_cast<unsigned char>(b)));
    }
    return out;
}

std::string fromQString(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    forEachCodePoint(text, [&](char32_t c) { out.push_back(encode(c)); });
    return out;
}

QString toEditorText(std::string_view bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char b = bytes[i];
        if (b == '\r') {
            // Only a CR directly followed by LF swallows it: "a\r\r\nb" becomes "a\n\nb", two
            // breaks and not three.
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                ++i;
            }
            out.append(u'\n');
        } else {
            out.append(decode(static_cast<unsigned char>(b)));
        }
    }
    return out;
}

std::string fromEditorText(const QString& text) {
    std::string out;
    // The 64 spare bytes take the extra CR of that many line breaks; beyond that the string grows
    // by itself.
    out.reserve(static_cast<std::size_t>(text.size()) + 64);
    forEachCodePoint(text, [&](char32_t c) {
        if (c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            out.append("\r\n");
        } else {
            out.push_back(encode(c));
        }
    });
    return out;
}

qsizetype storedLength(const QString& editorText) {
    return storedOffset(editorText, editorText.size());
}

qsizetype storedOffset(const QString& editorText, qsizetype index) {
    qsizetype bytes = 0;
    const qsizetype end = std::min(index, editorText.size());
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = editorText[i];
        // The high half has already counted the one byte of the pair.
        if (c.isLowSurrogate() && i > 0 && editorText[i - 1].isHighSurrogate()) {
            continue;
        }
        bytes += isBreak(c) ? 2 : 1;
    }
    return bytes;
}

qsizetype editorIndex(const QString& editorText, qsizetype storedOffset) {
    qsizetype bytes = 0;
    const qsizetype n = editorText.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = editorText[i];
        const qsizetype width = isBreak(c) ? 2 : 1;
        // Stops before a character that would pass the offset. For "a\nb", stored as four bytes,
        // offset 2 lies between CR and LF and gives index 1, the break; offset 3 gives index 2.
        if (bytes + width > storedOffset) {
            break;
        }
        bytes += width;
        // A pair is one byte stored but two places in the string, so the index never stops between
        // its halves.
        i += (c.isHighSurrogate() && i + 1 < n && editorText[i + 1].isLowSurrogate()) ? 2 : 1;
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
    // Breaks are widened to CR LF first so that each costs two bytes of the room. A negative room
    // counts as none; cast unchecked, it would become a huge one.
    FittedText fitted = fitToCodePage(codePoints(text, true),
                                      static_cast<std::size_t>(std::max<qsizetype>(room, 0)));
    return {toEditorText(fitted.bytes), std::move(fitted.replaced), fitted.cut};
}

Fitted fitLineText(const QString& text) {
    QString line = text;
    line.replace(QChar::LineSeparator, u'\n').replace(QChar::ParagraphSeparator, u'\n');
    FittedText fitted = fitToCodePage(codePoints(line, false));
    return {toQString(fitted.bytes), std::move(fitted.replaced), fitted.cut};
}

}  // namespace korvani::CodePage
