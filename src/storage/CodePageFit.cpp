#include "storage/CodePageFit.h"

#include <algorithm>
#include <cstdio>

#include "storage/TextEncoding.h"
#include "storage/Windows1252.h"

namespace korvani {
namespace {

bool isSeparator(char32_t c) {
    return c == 0x2028 || c == 0x2029;
}

// The bytes one character is written as.
std::string_view piece(const TextEncoding& code, char32_t c, std::string& held) {
    if (code.holds(c)) {
        held.clear();
        code.append(c, held);
        return held;
    }
    return code.standIn(c);
}

class Fitter {
public:
    explicit Fitter(std::size_t limit) : code_(collectionEncoding()), limit_(limit) {}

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
    // A mark the code page lacks that makes one character with the last one written replaces
    // that one's bytes; a mark it holds is kept as typed.
    bool joinsLast(char32_t c) {
        if (!lastOpen_ || code_.holds(c)) {
            return false;
        }
        const char32_t joined = Windows1252::compose(last_, c);
        if (joined == 0) {
            return false;
        }
        std::string single;
        const std::string_view bytes = piece(code_, joined, single);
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
        std::string single;
        const std::string_view bytes =
            lineBreak ? std::string_view("\r\n") : piece(code_, c, single);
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
        if (lastOpen_ && !code_.holds(last_)) {
            out_.replaced.add(last_);
        }
        for (char32_t c : leftOut_) {
            out_.replaced.add(c);
        }
        leftOut_.clear();
        lastOpen_ = false;
    }

    const TextEncoding& code_;
    std::size_t limit_;
    FittedText out_;
    bool lastOpen_ = false;  // the last bytes written came from last_, which marks may join
    char32_t last_ = 0;
    std::size_t lastStart_ = 0;
    std::vector<char32_t> leftOut_;  // left out since last_
};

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
    const TextEncoding& code = collectionEncoding();
    // Windows-1252 goes unnamed, as it always has; any other code page is named.
    const std::string in = code.isWindows1252() ? "" : " in " + code.name();
    std::string text =
        where == HeldIn::Note
            ? "Some characters cannot be kept in a note" + in + " and were replaced:"
            : "Some characters cannot be kept in a keyword" + in + " and were replaced:";
    for (char32_t c : listed_) {
        text += '\n';
        const std::string_view became = code.standIn(c);
        if (became.empty()) {
            char point[32];
            std::snprintf(point, sizeof point, "U+%04X was left out", static_cast<unsigned>(c));
            text += point;
            continue;
        }
        appendUtf8(text, c);
        text += " became ";
        text += code.toUtf8(became);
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
