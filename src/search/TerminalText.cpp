/*
 * Converts text between the terminal's character set and the collection's code page, going through
 * UTF-32LE one way and back the other. The constructor opens both iconv descriptors or neither,
 * and having none marks an ASCII terminal, whose bytes pass unchanged. A descriptor keeps shift
 * state between calls, so each conversion resets its own first, and two conversions in the same
 * direction on one object must not overlap. Input that cannot be converted is refused with a
 * message on the way in, but shown as "?" on the way out.
 */
#include "search/TerminalText.h"

#include <langinfo.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "storage/TextEncoding.h"

namespace korvani {
namespace {

// iconv_open reports failure with this value, not with null, which leaves null free to mean that
// no descriptor was opened.
const iconv_t NoConversion = reinterpret_cast<iconv_t>(-1);

// Upper case without '-' and '_': "utf8", "UTF-8" and "UTF_8" are one set.
std::string canonical(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c != '-' && c != '_') {
            // toupper is undefined for a negative char, hence the unsigned cast.
            out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
    }
    return out;
}

bool isAscii(std::string_view codeset) {
    const std::string name = canonical(codeset);
    // The C locale's "ANSI_X3.4-1968" arrives here as "ANSIX3.41968"; an empty name counts as
    // ASCII too.
    return name.empty() || name == "ANSIX3.41968" || name == "ASCII" || name == "USASCII" ||
           name == "646";
}

// The terminal's set is the code page itself: "CP1251", "WINDOWS-1251", "UTF-8".
bool isCodePage(std::string_view codeset, const TextEncoding& code) {
    const std::string name = canonical(codeset);
    if (code.isUtf8()) {
        return name == "UTF8";
    }
    const std::string number = std::to_string(code.number());
    return name == "CP" + number || name == "WINDOWS" + number;
}

std::string hex(unsigned value, int digits) {
    char buffer[16];
    // digits is a minimum width: with 4, E9 gives "00E9" while 1F600 keeps its five digits.
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

// Lowest byte first whatever the machine's own order, to match the UTF-32LE named to iconv_open:
// U+20AC goes out as AC 20 00 00.
void appendUtf32(std::string& out, char32_t c) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((c >> shift) & 0xFFu));
    }
}

char32_t readUtf32(const unsigned char* p) {
    return char32_t{p[0]} | char32_t{p[1]} << 8 | char32_t{p[2]} << 16 | char32_t{p[3]} << 24;
}

}  // namespace

TerminalText::TerminalText(std::string codeset) : codeset_(std::move(codeset)) {
    if (isAscii(codeset_)) {
        return;
    }
    const iconv_t in = iconv_open("UTF-32LE", codeset_.c_str());
    const iconv_t out =
        in == NoConversion ? NoConversion : iconv_open(codeset_.c_str(), "UTF-32LE");
    if (out == NoConversion) {
        // The destructor does not run when a constructor throws, so the descriptor already opened
        // is closed here.
        if (in != NoConversion) {
            iconv_close(in);
        }
        throw std::runtime_error("the terminal's character set " + codeset_ +
                                 " cannot be converted to " + collectionEncoding().name());
    }
    toUnicode_ = in;
    fromUnicode_ = out;
}

TerminalText::~TerminalText() {
    // One test covers both, since the constructor sets the two together.
    if (toUnicode_) {
        iconv_close(toUnicode_);
        iconv_close(fromUnicode_);
    }
}

std::string TerminalText::localeCodeset() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    const std::string saved = current ? current : "C";
    // A locale that is not installed leaves the C locale in place, as for grep.
    std::setlocale(LC_CTYPE, "");
    std::string codeset = nl_langinfo(CODESET);
    std::setlocale(LC_CTYPE, saved.c_str());
    return codeset;
}

bool TerminalText::passesBytes() const {
    return toUnicode_ == nullptr || isCodePage(codeset_, collectionEncoding());
}

std::optional<std::string> TerminalText::toCodePage(std::string_view text, std::string& problem) {
    if (passesBytes()) {
        return std::string(text);
    }
    const TextEncoding& code = collectionEncoding();
    iconv(toUnicode_, nullptr, nullptr, nullptr, nullptr);
    std::string bytes;
    std::size_t at = 0;
    while (at < text.size()) {
        // One character at a time, so the one the code page lacks can be named as typed.
        unsigned char unit[4];
        char* in = const_cast<char*>(text.data() + at);
        std::size_t inLeft = text.size() - at;
        char* out = reinterpret_cast<char*>(unit);
        // Room for exactly one UTF-32 unit makes iconv stop after each character; E2BIG then only
        // means that more text follows.
        std::size_t outLeft = sizeof unit;
        const std::size_t done = iconv(toUnicode_, &in, &inLeft, &out, &outLeft);
        // errno means something only after a failed call; otherwise it may hold an older error.
        const int err = done == static_cast<std::size_t>(-1) ? errno : 0;
        const std::size_t used = static_cast<std::size_t>(in - (text.data() + at));
        if (outLeft == 0) {
            // A character came out; a fault after it is met on the next round.
            const char32_t c = readUtf32(unit);
            if (!code.holds(c) || (code.isUtf8() && c >= 0xD800 && c <= 0xDFFF)) {
                const std::string point = "U+" + hex(static_cast<unsigned>(c), 4);
                // From U+00A0 up the character is quoted as typed, as in "€" (U+20AC); below that
                // the code point stands alone.
                problem =
                    "holds " +
                    (c >= 0xA0 ? "\"" + std::string(text.substr(at, used)) + "\" (" + point + ")"
                               : point) +
                    ", which the notes' code page " + code.name() + " lacks";
                return std::nullopt;
            }
            code.append(c, bytes);
        } else if (err != 0 && err != E2BIG) {
            // iconv leaves its input pointer at the start of the sequence it rejects, also when
            // the text ends inside one. For UTF-8 "ab" followed by FF, at is 2 and used is 0, so
            // the message says byte 3.
            const std::size_t bad = at + used;
            problem = "is not valid " + codeset_ + " at byte " + std::to_string(bad + 1) + " (0x" +
                      hex(static_cast<unsigned char>(text[bad]), 2) + ")";
            return std::nullopt;
        } else if (used == 0) {
            break;  // nothing taken and nothing made: no further character in the text
        }
        // Bytes may be taken without a character coming out, as for a shift sequence, and the loop
        // still moves past them.
        at += used;
    }
    return bytes;
}

std::string TerminalText::fromCodePage(std::string_view bytes) {
    if (passesBytes()) {
        return std::string(bytes);
    }
    const TextEncoding& code = collectionEncoding();
    std::string units;
    units.reserve(bytes.size() * 4);
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        // decode returns how many bytes it took; the loop ends only because that is never zero.
        i += code.decode(bytes, i, c);
        appendUtf32(units, c);  // a byte UTF-8 cannot read is no character: it shows as "?"
    }
    iconv(fromUnicode_, nullptr, nullptr, nullptr, nullptr);
    std::string text;
    char buffer[256];
    // A null input brings a shifting set back to its first state, before a "?" and at the end.
    const auto backToFirstState = [&] {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        iconv(fromUnicode_, nullptr, nullptr, &out, &outLeft);
        text.append(buffer, static_cast<std::size_t>(out - buffer));
    };
    char* in = units.data();
    std::size_t inLeft = units.size();
    while (inLeft > 0) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t done = iconv(fromUnicode_, &in, &inLeft, &out, &outLeft);
        const int err = done == static_cast<std::size_t>(-1) ? errno : 0;
        // Kept before the error is looked at, since characters ahead of the failing one may
        // already be in the buffer.
        text.append(buffer, static_cast<std::size_t>(out - buffer));
        if (err == EILSEQ) {
            // In a shifted state the byte for "?" could be read as part of another character.
            backToFirstState();
            text.push_back('?');
            in += 4;
            // Skips one whole four-byte unit, keeping in and inLeft in step and on a character
            // boundary.
            inLeft -= 4;
        } else if (err != 0 && err != E2BIG) {
            break;
        }
    }
    backToFirstState();
    return text;
}

}  // namespace korvani
