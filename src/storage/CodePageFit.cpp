#include "storage/CodePageFit.h"

#include <algorithm>
#include <cstdio>

#include "storage/Windows1252.h"

namespace korvani {
namespace {

bool isSeparator(char32_t c) {
    return c == 0x2028 || c == 0x2029;
}

// The bytes one character is written as.
std::string_view piece(char32_t c, char& single) {
    const int b = Windows1252::fromUnicode(c);
    if (b >= 0) {
        single = static_cast<char>(static_cast<unsigned char>(b));
        return {&single, 1};
    }
    return Windows1252::standIn(c);
}

class Fitter {
public:
    explicit Fitter(std::size_t limit) : limit_(limit) {}

    FittedText run(std::u32string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char32_t c = text[i];
            if (joinsLast(c)) {
                if (out_.cut) {
                    break;
                }
                continue;
            }
            // A CR LF is one line break, never cut in two.
            const bool crLf = c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n';
            if (crLf) {
                ++i;
            }
            if (!append(c, crLf || isSeparator(c))) {
                out_.cut = true;
                break;
            }
        }
        closeLast();
        return std::move(out_);
    }

private:
    // A mark that makes one character with the last one written replaces that one's bytes.
    bool joinsLast(char32_t c) {
        if (!lastOpen_) {
            return false;
        }
        const char32_t joined = Windows1252::compose(last_, c);
        if (joined == 0) {
            return false;
        }
        char single = 0;
        const std::string_view bytes = piece(joined, single);
        if (lastStart_ + bytes.size() > limit_) {
            out_.cut = true;
            return true;
        }
        out_.bytes.resize(lastStart_);
        out_.bytes.append(bytes);
        last_ = joined;
        return true;
    }

    bool append(char32_t c, bool lineBreak) {
        char single = 0;
        const std::string_view bytes = lineBreak ? std::string_view("\r\n") : piece(c, single);
        if (out_.bytes.size() + bytes.size() > limit_) {
            return false;
        }
        if (bytes.empty()) {
            // Left out; a mark after it may still join the character before, so that one is
            // not final yet and is listed first.
            if (lastOpen_) {
                leftOut_.push_back(c);
            } else {
                out_.replaced.add(c);
            }
            return true;
        }
        closeLast();
        lastStart_ = out_.bytes.size();
        out_.bytes.append(bytes);
        last_ = c;
        lastOpen_ = !lineBreak;
        return true;
    }

    // The last character is final: when the code page does not hold it, it was replaced.
    void closeLast() {
        if (lastOpen_ && Windows1252::fromUnicode(last_) < 0) {
            out_.replaced.add(last_);
        }
        for (char32_t c : leftOut_) {
            out_.replaced.add(c);
        }
        leftOut_.clear();
        lastOpen_ = false;
    }

    std::size_t limit_;
    FittedText out_;
    bool lastOpen_ = false;  // the last bytes written came from last_, which marks may join
    char32_t last_ = 0;
    std::size_t lastStart_ = 0;
    std::vector<char32_t> leftOut_;  // left out since last_
};

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

void ReplacedCharacters::add(char32_t c) {
    if (std::find(listed_.begin(), listed_.end(), c) != listed_.end()) {
        return;
    }
    if (listed_.size() < MaxListed) {
        listed_.push_back(c);
    } else {
        more_ = true;
    }
}

std::string ReplacedCharacters::message(HeldIn where) const {
    std::string text = where == HeldIn::Note
                           ? "Some characters cannot be kept in a note and were replaced:"
                           : "Some characters cannot be kept in a keyword and were replaced:";
    for (char32_t c : listed_) {
        text += '\n';
        const std::string_view became = Windows1252::standIn(c);
        if (became.empty()) {
            char code[32];
            std::snprintf(code, sizeof code, "U+%04X was left out", static_cast<unsigned>(c));
            text += code;
            continue;
        }
        appendUtf8(text, c);
        text += " became ";
        for (const char b : became) {
            appendUtf8(text, Windows1252::toUnicode(static_cast<unsigned char>(b)));
        }
    }
    if (more_) {
        text += "\n\u2026";
    }
    return text;
}

FittedText fitToCodePage(std::u32string_view text, std::size_t limit) {
    return Fitter(limit).run(text);
}

}  // namespace korvani
