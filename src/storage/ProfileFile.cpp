/*
 * Looks settings up in an INI text and changes single settings in it, leaving the other lines as
 * they stand. Calls that go to the disk start with readText, which tells a missing file (empty
 * text) from an unreadable one (nullopt): a read gives the default for both, while a write goes on
 * only from the first. Reads end in valueIn, which walks the lines through sectionName and
 * keyLine; writeString walks them through the same two helpers, so the line it replaces is the one
 * a read would have found. The joined text then goes to writeFileAtomically.
 */
#include "storage/ProfileFile.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "storage/AtomicWrite.h"
#include "storage/Errors.h"
#include "storage/Paths.h"
#include "storage/ReadOnlyFile.h"
#include "storage/TextEncoding.h"
#include "storage/Windows1252.h"

namespace korvani {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Narrows the view without copying, so the result points into the caller's buffer. CR is not a
// blank here, which is why content() takes it off first.
std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Folds A to Z only: bytes outside ASCII must be identical to match, whatever the encoding or
// locale.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

bool isQuote(char c) {
    return c == '"' || c == '\'';
}

// What is left of a line, or of a name handed in, for a reader of C strings.
std::string_view beforeNul(std::string_view s) {
    return s.substr(0, s.find('\0'));
}

// The cut to MaxNameLength comes before the trim, so a blank left at the cut edge goes too.
// Lookups and writes both pass through here and so shorten a long name alike.
std::string_view cutName(std::string_view name) {
    return trim(beforeNul(name).substr(0, ProfileFile::MaxNameLength));
}

// Takes off one pair only: ""a"" becomes "a". A lone quote, or two that differ, stays as it is.
std::string_view unquote(std::string_view value) {
    if (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

// The value as it goes after the equals sign. A read trims blanks and drops one pair of
// matching quotes, so a value either would change is put between quotes, which a read takes
// off again. Anything else is written as it is, as it always was.
std::string storedForm(std::string_view value) {
    // A value that is itself "a" is stored as ""a"", and the read's single unquote gives "a" back.
    const bool changedByRead = !value.empty() && (isBlank(value.front()) || isBlank(value.back()) ||
                                                  unquote(value) != value);
    if (changedByRead) {
        return "\"" + std::string(value) + "\"";
    }
    return std::string(value);
}

// A name as written: one that would end its line early, or turn it into another kind of line,
// would not find the same setting again.
bool writableName(std::string_view given, std::string_view cut, bool isKey) {
    // The NUL is looked for in the name as given, because cutName has already dropped it and what
    // follows. Line breaks matter only in the part that will be written.
    if (given.find('\0') != std::string_view::npos ||
        cut.find_first_of("\r\n") != std::string_view::npos) {
        return false;
    }
    // A key ends at the first "=" when read, and a line starting with "[" is taken for a section
    // before keyLine sees it. A section name ends at its first "]".
    if (isKey) {
        return cut.find('=') == std::string_view::npos && !cut.starts_with('[');
    }
    return cut.find(']') == std::string_view::npos;
}

// The file's text as lines, each without its LF but with any CR, so untouched lines are
// written back exactly as they were.
struct Lines {
    std::vector<std::string> lines;
    bool endsWithNewline = false;
    // Stays true for an empty text, so a new file gets CR LF line ends; otherwise the first line
    // decides for the lines that are added or replaced.
    bool crlf = true;

    static Lines parse(const std::string& text) {
        Lines out;
        std::size_t start = 0;
        while (start < text.size()) {
            auto lf = text.find('\n', start);
            if (lf == std::string::npos) {
                out.lines.emplace_back(text.substr(start));
                break;
            }
            out.lines.emplace_back(text.substr(start, lf - start));
            start = lf + 1;
        }
        // A final LF makes no extra empty line, so this flag has to remember it: "a\nb\n" and
        // "a\nb" both give two lines, and join() needs the flag to return the same bytes.
        out.endsWithNewline = !text.empty() && text.back() == '\n';
        if (!out.lines.empty()) {
            const auto& first = out.lines.front();
            out.crlf = !first.empty() && first.back() == '\r';
        }
        return out;
    }

    std::string join() const {
        std::string out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            out += lines[i];
            if (i + 1 < lines.size() || endsWithNewline) {
                out += '\n';
            }
        }
        return out;
    }

    // Adds the CR only; the LF comes from join().
    std::string newLine(std::string text) const {
        if (crlf) {
            text += '\r';
        }
        return text;
    }
};

// What a line says once its ending is gone. The order counts: the NUL cut first, then one CR, then
// the blanks, since a CR still in place would shield the blanks before it ("a=1 \r" gives "a=1").
std::string_view content(std::string_view line) {
    line = beforeNul(line);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return trim(line);
}

// nullopt means the line is no section header; an empty name, as from "[]", is still a header and
// ends the section before it. The closing bracket may be missing ("[A" names A), and text after it
// is ignored.
std::optional<std::string_view> sectionName(std::string_view line) {
    auto c = content(line);
    if (c.empty() || c.front() != '[') {
        return std::nullopt;
    }
    c.remove_prefix(1);
    auto close = c.find(']');
    return trim(close == std::string_view::npos ? c : c.substr(0, close));
}

// Both views point into the line they were cut from and are good only while that string is
// unchanged.
struct KeyLine {
    std::string_view key;
    std::string_view value;
};

// Splits at the first "=", so "a=b=c" has the key a and the value b=c. Callers test sectionName
// first, because "[a]=b" would pass here as well. There is no comment syntax: ";a=b" is a setting
// named ";a".
std::optional<KeyLine> keyLine(std::string_view line) {
    auto c = content(line);
    auto eq = c.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    return KeyLine{trim(c.substr(0, eq)), trim(c.substr(eq + 1))};
}

// Reads the whole file. nullopt: it could not be read for a reason other than not existing.
// The size is checked again while reading, in case the file grows meanwhile.
std::optional<std::string> readText(FileOps& fs, const std::string& path) {
    ReadOnlyFile file(fs, path);
    if (!file.isOpen()) {
        // A missing file counts as an empty one, so a first write can start from nothing; nullopt
        // stops writeString from replacing contents it has not seen.
        return file.missing() ? std::optional<std::string>(std::string()) : std::nullopt;
    }
    if (file.size() > ProfileFile::MaxFileBytes) {
        return std::nullopt;
    }
    std::string text;
    bool tooLarge = false;
    if (file.readToEnd(text, ProfileFile::MaxFileBytes, tooLarge) != 0 || tooLarge) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

// Keeps only the address of fs, which must outlive this object.
ProfileFile::ProfileFile(std::string path, FileOps& fs) : path_(std::move(path)), fs_(&fs) {}

std::string ProfileFile::readString(std::string_view section, std::string_view key,
                                    std::string_view def) const {
    bool cut = false;
    return readString(section, key, def, cut);
}

namespace {

// The lookup behind the readers. Of sections or keys that occur twice the first counts, and a key
// with nothing after "=" gives an empty value rather than def.
std::string valueIn(const std::optional<std::string>& text, std::string_view section,
                    std::string_view key, std::string_view def, bool& cut) {
    std::string result(def);
    cut = result.size() > ProfileFile::MaxValueLength;
    if (!text) {
        return result.substr(0, ProfileFile::MaxValueLength);
    }
    section = cutName(section);
    key = cutName(key);
    Lines lines = Lines::parse(*text);
    bool inSection = false;
    for (const auto& line : lines.lines) {
        if (auto name = sectionName(line)) {
            // Any header after the matching section ends the search, even one that repeats its
            // name.
            if (inSection) {
                break;
            }
            inSection = sameName(*name, section);
            continue;
        }
        if (!inSection) {
            continue;
        }
        auto kv = keyLine(line);
        if (kv && sameName(kv->key, key)) {
            result.assign(unquote(kv->value));
            break;
        }
    }
    cut = result.size() > ProfileFile::MaxValueLength;
    if (cut) {
        result.resize(ProfileFile::MaxValueLength);
    }
    return result;
}

}  // namespace

std::string ProfileFile::readString(std::string_view section, std::string_view key,
                                    std::string_view def, bool& cut) const {
    return valueIn(readText(*fs_, path_), section, key, def, cut);
}

// Touches no file: it works on the text passed in, with the same lookup and number rule as
// readInteger.
std::int32_t ProfileFile::readIntegerIn(const std::string& text, std::string_view section,
                                        std::string_view key, std::int32_t def) {
    bool cut = false;
    std::int32_t value = def;
    if (!parseInteger(valueIn(text, section, key, "", cut), value)) {
        return def;
    }
    return value;
}

// Accepts the whole text or nothing, and leaves out unchanged on failure. A sign goes with decimal
// only: "-0x10" fails at the x.
bool ProfileFile::parseInteger(std::string_view text, std::int32_t& out) {
    text = trim(text);
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        auto digits = text.substr(2);
        // Eight digits fill 32 bits, so v cannot overflow below; leading zeros count towards the
        // eight.
        if (digits.size() > 8) {
            return false;
        }
        std::uint32_t v = 0;
        for (char c : digits) {
            int d;
            if (c >= '0' && c <= '9') {
                d = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                d = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                d = c - 'A' + 10;
            } else {
                return false;
            }
            v = v * 16 + static_cast<std::uint32_t>(d);
        }
        // The bits are taken as they are, so 0xFFFFFFFF gives -1.
        out = static_cast<std::int32_t>(v);
        return true;
    }
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    std::int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + (c - '0');
        // Checked after each digit, so v stays far from the 64-bit limit however long the text is.
        // 2147483648 passes here because it is valid after a minus; without one the range check
        // below refuses it.
        if (v > 2147483648LL) {
            return false;
        }
    }
    if (negative) {
        v = -v;
    }
    if (v > INT32_MAX || v < INT32_MIN) {
        return false;
    }
    out = static_cast<std::int32_t>(v);
    return true;
}

std::int32_t ProfileFile::readInteger(std::string_view section, std::string_view key,
                                      std::int32_t def) const {
    std::int32_t value = def;
    if (!parseInteger(readString(section, key, ""), value)) {
        return def;
    }
    return value;
}

void ProfileFile::writeString(std::string_view section, std::string_view key,
                              std::string_view value) {
    const PlatformError refused = writeRefused(path_);
    // A line break would split the setting and let the value write lines of its own; a NUL
    // would end it early when read.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        throw refused;
    }
    // Kept for writableName, since the cut names no longer show a NUL.
    const auto givenSection = section;
    const auto givenKey = key;
    section = cutName(section);
    key = cutName(key);
    if (!writableName(givenSection, section, false) || !writableName(givenKey, key, true)) {
        throw refused;
    }
    auto text = readText(*fs_, path_);
    if (!text) {
        throw refused;  // rewriting a file we cannot read would lose what is in it
    }
    const std::string stored = storedForm(value);

    Lines lines = Lines::parse(*text);
    // sectionAt says whether the section was found; lastInSection is the line a new entry goes
    // below, or SIZE_MAX once an existing line has been replaced.
    std::optional<std::size_t> sectionAt;
    std::size_t lastInSection = 0;
    for (std::size_t i = 0; i < lines.lines.size(); ++i) {
        auto name = sectionName(lines.lines[i]);
        if (name) {
            if (sectionAt) {
                break;
            }
            if (sameName(*name, section)) {
                sectionAt = i;
                lastInSection = i;
            }
            continue;
        }
        if (!sectionAt) {
            continue;
        }
        if (auto kv = keyLine(lines.lines[i]); kv && sameName(kv->key, key)) {
            // Keeps the key's spelling from the file and replaces the rest of the line. kv points
            // into this same line, so the new text is built in full before the assignment.
            lines.lines[i] = lines.newLine(std::string(kv->key) + "=" + stored);
            sectionAt.reset();
            lastInSection = SIZE_MAX;
            break;
        }
        // Blank lines do not move the mark: with [A], x=1, a blank and [B], the mark is 1 and the
        // entry goes in at 2, above the blank.
        if (!content(lines.lines[i]).empty()) {
            lastInSection = i;
        }
    }
    if (lastInSection != SIZE_MAX) {
        std::string entry = lines.newLine(std::string(key) + "=" + stored);
        if (sectionAt) {
            lines.lines.insert(lines.lines.begin() + static_cast<std::ptrdiff_t>(lastInSection) + 1,
                               entry);
            // True when the entry became the last line: after [A] and x=1 the mark is 1 and the
            // size is now 3.
            if (lastInSection + 2 == lines.lines.size()) {
                lines.endsWithNewline = true;
            }
        } else {
            if (!lines.lines.empty() && !lines.endsWithNewline) {
                lines.endsWithNewline = true;
            }
            if (!lines.lines.empty()) {
                lines.lines.push_back(lines.newLine(""));
            }
            lines.lines.push_back(lines.newLine("[" + std::string(section) + "]"));
            lines.lines.push_back(entry);
            lines.endsWithNewline = true;
        }
    }

    const std::string out = lines.join();
    if (out.size() > MaxFileBytes) {
        throw refused;  // it would not be read again
    }
    try {
        writeFileAtomically(*fs_, path_, out);
    } catch (const PlatformError&) {
        // Callers get the same error whatever step failed; exceptions that are not a PlatformError
        // pass through unchanged.
        throw refused;
    }
}

PlatformError ProfileFile::writeRefused(const std::string& path) {
    return PlatformError("Unable to write to " + toCollectionText(path));
}

// The plain decimal form is one parseInteger accepts, down to -2147483648.
void ProfileFile::writeInteger(std::string_view section, std::string_view key, std::int32_t value) {
    writeString(section, key, std::to_string(value));
}

}  // namespace korvani
