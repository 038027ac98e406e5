/*
 * Converts text between a collection's bytes, Unicode characters and UTF-8. One immutable object
 * per code page is built on the first call of find and shared from then on; an atomic pointer
 * names the one in use. Single-byte pages decode through a 256-entry table and encode by searching
 * a sorted list, while UTF-8 is worked out from the bytes. The whole-text conversions and the
 * cutting and boundary checks build on character-level decoding, so they have to agree on what
 * counts as one character.
 */
#include "storage/TextEncoding.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>

#include "storage/Windows1252.h"

namespace korvani {

// The included tables are written in terms of this type, so it has to be declared before them.
struct StandInRow {
    char32_t code;
    std::uint16_t offset;  // into the pool
    std::uint8_t length;
};

// Points at the static arrays of one code page and owns none of them. rows must be sorted by code,
// because standIn searches it by halves.
struct TextEncoding::Table {
    const char32_t* decode;
    const StandInRow* rows;
    std::size_t rowCount;
    const char* pool;
};

namespace {

namespace cp874 {
#include "storage/StandIns874.inc"
}
namespace cp1250 {
#include "storage/StandIns1250.inc"
}
namespace cp1251 {
#include "storage/StandIns1251.inc"
}
namespace cp1253 {
#include "storage/StandIns1253.inc"
}
namespace cp1254 {
#include "storage/StandIns1254.inc"
}
namespace cp1255 {
#include "storage/StandIns1255.inc"
}
namespace cp1256 {
#include "storage/StandIns1256.inc"
}
namespace cp1257 {
#include "storage/StandIns1257.inc"
}
namespace cp1258 {
#include "storage/StandIns1258.inc"
}

// Pastes the number into the namespace name, so 1250 picks cp1250::Decode and its neighbours. The
// rows have to be a real array here for std::size to count them.
#define KORVANI_TABLE(n)                                                                     \
    TextEncoding::Table {                                                                    \
        cp##n::Decode, cp##n::StandInRows, std::size(cp##n::StandInRows), cp##n::StandInPool \
    }

const TextEncoding::Table Tables[] = {
    KORVANI_TABLE(874),  KORVANI_TABLE(1250), KORVANI_TABLE(1251),
    KORVANI_TABLE(1253), KORVANI_TABLE(1254), KORVANI_TABLE(1255),
    KORVANI_TABLE(1256), KORVANI_TABLE(1257), KORVANI_TABLE(1258),
};
// Runs parallel to Tables: find pairs the two by index, so a new code page must go into both at
// the same place.
constexpr int TableNumbers[] = {874, 1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258};

bool isSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}
// A byte of UTF-8 text that begins no valid sequence, kept as a lone surrogate.
bool isEscapedByte(char32_t c) {
    return c >= 0xDC80 && c <= 0xDCFF;
}

// Null until a code page is chosen, which collectionEncoding answers with Windows-1252.
std::atomic<const TextEncoding*> current{nullptr};

}  // namespace

TextEncoding::TextEncoding(int number, const Table* table) : number_(number), table_(table) {
    // UTF-8 leaves decode_ zeroed and encode_ empty; the methods test isUtf8 before they would use
    // either.
    if (number == Utf8) {
        name_ = systemName_ = "UTF-8";
        return;
    }
    name_ = "Windows-" + std::to_string(number);
    systemName_ = "CP" + std::to_string(number);
    for (int b = 0; b < 0x100; ++b) {
        const char32_t c =
            table_ ? table_->decode[b] : Windows1252::toUnicode(static_cast<unsigned char>(b));
        decode_[static_cast<std::size_t>(b)] = c;
        // Bytes below 0x80 are handled as ASCII before any search, so just the upper half needs a
        // way back.
        if (b >= 0x80) {
            encode_.emplace_back(c, static_cast<unsigned char>(b));
        }
    }
    // Sorted by character and then by byte, the order both holds and append search in.
    std::sort(encode_.begin(), encode_.end());
}

const TextEncoding* TextEncoding::find(int number) {
    // The language runs this initialiser once even when threads race to it. The objects sit behind
    // unique_ptr and the list is never changed afterwards, so the pointers handed out stay valid
    // until the program's static objects are destroyed.
    static const auto all = [] {
        std::vector<std::unique_ptr<TextEncoding>> made;
        made.emplace_back(new TextEncoding(Default, nullptr));
        made.emplace_back(new TextEncoding(Utf8, nullptr));
        for (std::size_t i = 0; i < std::size(TableNumbers); ++i) {
            made.emplace_back(new TextEncoding(TableNumbers[i], &Tables[i]));
        }
        return made;
    }();
    for (const auto& e : all) {
        if (e->number_ == number) {
            return e.get();
        }
    }
    return nullptr;
}

std::size_t TextEncoding::decode(std::string_view bytes, std::size_t i, char32_t& out) const {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
        out = b;
        return 1;
    }
    if (!isUtf8()) {
        out = table_ ? table_->decode[b] : Windows1252::toUnicode(b);
        return 1;
    }
    const std::size_t length = Windows1252::decodeUtf8(bytes, i, out);
    if (length == 0) {
        // A stray byte 0xE9 becomes U+DCE9. The range cannot clash with real text, because valid
        // UTF-8 never encodes a surrogate.
        out = 0xDC00 + b;
        return 1;
    }
    return length;
}

bool TextEncoding::holds(char32_t c) const {
    if (c < 0x80) {
        return true;
    }
    if (isUtf8()) {
        return c <= 0x10FFFF && (!isSurrogate(c) || isEscapedByte(c));
    }
    // The comparison looks at the character alone; the zero byte in the key is a filler.
    return std::binary_search(encode_.begin(), encode_.end(),
                              std::pair{c, static_cast<unsigned char>(0)},
                              [](const auto& a, const auto& b) { return a.first < b.first; });
}

void TextEncoding::append(char32_t c, std::string& out) const {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (isUtf8()) {
        if (isEscapedByte(c)) {
            // Undoes what decode did: U+DCE9 gives back the byte 0xE9.
            out.push_back(static_cast<char>(c - 0xDC00));
        } else {
            appendUtf8(out, c);
        }
    } else {
        // A zero byte sorts before every byte in the list, so the search lands on the first entry
        // for c. Should two bytes share a character, the lower one is written.
        const auto it = std::lower_bound(encode_.begin(), encode_.end(),
                                         std::pair{c, static_cast<unsigned char>(0)});
        out.push_back(static_cast<char>(it != encode_.end() && it->first == c ? it->second : '?'));
    }
}

std::string_view TextEncoding::standIn(char32_t c) const {
    if (isWindows1252()) {
        return Windows1252::standIn(c);
    }
    if (table_) {
        const StandInRow* end = table_->rows + table_->rowCount;
        const StandInRow* row = std::lower_bound(
            table_->rows, end, c, [](const StandInRow& r, char32_t v) { return r.code < v; });
        if (row != end && row->code == c) {
            return {table_->pool + row->offset, row->length};
        }
        // An invisible character without a row is dropped rather than shown as a question mark.
        return Windows1252::invisible(c) ? std::string_view() : std::string_view("?");
    }
    return "?";  // in UTF-8 only a lone surrogate lacks a place
}

// For UTF-8 it walks from the start, character by character. With the bytes 61 C3 A9 and a limit
// of 2, the first character ends at 1 and the next would end at 3, so the cut is at 1.
std::size_t TextEncoding::cutAt(std::string_view bytes, std::size_t limit) const {
    if (bytes.size() <= limit) {
        return bytes.size();
    }
    if (!isUtf8()) {
        return limit;
    }
    std::size_t at = 0;
    // The loop ends without testing for the end of bytes: there are more than limit of them and
    // each decode advances at least one, so the limit is passed first.
    for (;;) {
        char32_t c = 0;
        const std::size_t length = decode(bytes, at, c);
        if (at + length > limit) {
            return at;
        }
        at += length;
    }
}

namespace {

// Whether bytes[i] lies inside a valid UTF-8 sequence that began before it. A stray byte is a
// character of its own, as decode reads it.
bool insideCharacter(std::string_view bytes, std::size_t i) {
    // Steps back over at most three continuation bytes, as a sequence has no more than four bytes.
    // The first other byte decides: in C3 A9 with i = 1, C3 starts a sequence of 2, which is more
    // than k = 1, so i is inside it.
    for (std::size_t k = 1; k <= 3 && k <= i; ++k) {
        if ((static_cast<unsigned char>(bytes[i - k]) & 0xC0u) != 0x80u) {
            char32_t c = 0;
            return Windows1252::decodeUtf8(bytes, i - k, c) > k;
        }
    }
    return false;
}

}  // namespace

bool TextEncoding::onBoundaries(std::string_view bytes, std::size_t at, std::size_t length) const {
    if (!isUtf8()) {
        return true;
    }
    // A position at or past the end counts as a boundary, which also keeps the check from reading
    // beyond the text.
    return (at >= bytes.size() || !insideCharacter(bytes, at)) &&
           (at + length >= bytes.size() || !insideCharacter(bytes, at + length));
}

std::string TextEncoding::toUtf8(std::string_view bytes) const {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        const std::size_t length = decode(bytes, i, c);
        // The original byte is copied, since encoding the surrogate would turn it into three
        // bytes. Text already in UTF-8 thus comes out unchanged.
        if (isEscapedByte(c)) {
            out.push_back(bytes[i]);
        } else {
            appendUtf8(out, c);
        }
        i += length;
    }
    return out;
}

std::string TextEncoding::fromUtf8(std::string_view text) const {
    if (isWindows1252()) {
        return Windows1252::fromUtf8(text);
    }
    if (isUtf8()) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t length = Windows1252::decodeUtf8(text, i, c);
        // A zero length covers plain ASCII as well as malformed bytes; both are copied singly, and
        // the scan resumes at the next byte.
        if (length == 0) {
            out.push_back(text[i]);
            ++i;
            continue;
        }
        if (holds(c)) {
            append(c, out);
        } else {
            out.push_back('?');
        }
        i += length;
    }
    return out;
}

const TextEncoding& collectionEncoding() {
    const TextEncoding* e = current.load(std::memory_order_acquire);
    return e ? *e : TextEncoding::windows1252();
}

// Keeps the address, not a copy, so the encoding must outlive its use here; those from find do.
// The release store pairs with the acquire load in collectionEncoding.
void useCollectionEncoding(const TextEncoding& encoding) {
    current.store(&encoding, std::memory_order_release);
}

std::string toCollectionText(std::string_view utf8) {
    return collectionEncoding().fromUtf8(utf8);
}

// Puts the high bits in the lead byte and six bits in each byte after it: U+20AC becomes E2 82 AC.
// The value is not checked, so append filters out escaped bytes before calling this.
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

}  // namespace korvani
