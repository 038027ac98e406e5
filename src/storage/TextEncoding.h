#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvani {

// The code page a collection's notes and keywords are written in: one of the single-byte
// Windows code pages (874, 1250-1258) or UTF-8 (65001). A collection without the setting is
// Windows-1252.
class TextEncoding {
public:
    static constexpr int Utf8 = 65001;
    static constexpr int Default = 1252;

    // The code page of that number, or null when it is none of the ones a collection may have.
    static const TextEncoding* find(int number);
    static const TextEncoding& windows1252() { return *find(Default); }

    int number() const { return number_; }
    // "Windows-1251", "UTF-8": as messages name it.
    const std::string& name() const { return name_; }
    // As iconv and ICU know it: "CP1251", "UTF-8".
    const std::string& systemName() const { return systemName_; }
    bool isUtf8() const { return number_ == Utf8; }
    bool isWindows1252() const { return number_ == Default; }

    // The character that begins at bytes[i] and how many bytes it takes (at least one). In
    // UTF-8 a byte that begins no valid sequence stands for itself as U+DC80-U+DCFF, as
    // Python's surrogateescape has it, so every byte survives a round trip.
    std::size_t decode(std::string_view bytes, std::size_t i, char32_t& out) const;
    bool holds(char32_t c) const;
    // The character of each byte, for a single-byte code page; null for UTF-8.
    const char32_t* singleByteTable() const { return isUtf8() ? nullptr : decode_.data(); }
    // Appends the bytes of a character the code page holds.
    void append(char32_t c, std::string& out) const;
    // What a character the code page lacks is written as (see Windows1252::standIn).
    std::string_view standIn(char32_t c) const;

    // The longest start of bytes, at most limit long, that ends at a character's end.
    std::size_t cutAt(std::string_view bytes, std::size_t limit) const;
    std::string_view cut(std::string_view bytes, std::size_t limit) const {
        return bytes.substr(0, cutAt(bytes, limit));
    }
    // True when a match at [at, at + length) of bytes starts and ends at characters' ends.
    bool onBoundaries(std::string_view bytes, std::size_t at, std::size_t length) const;

    // Bytes of this code page to UTF-8 and back; a character it lacks becomes '?' on the way
    // back, a byte that is not valid UTF-8 stays as it is (for file names, which are bytes).
    std::string toUtf8(std::string_view bytes) const;
    std::string fromUtf8(std::string_view text) const;

    struct Table;  // the single-byte code pages' tables

private:
    TextEncoding(int number, const Table* table);

    int number_;
    std::string name_;
    std::string systemName_;
    const Table* table_;  // null for UTF-8 and Windows-1252
    std::array<char32_t, 256> decode_{};
    std::vector<std::pair<char32_t, unsigned char>> encode_;  // sorted, bytes 0x80-0xFF
};

// The code page of the collection this process has open: Windows-1252 until start-up has read
// another from the collection's settings. A process opens one collection, before its threads
// start, so every text path reads it here rather than carrying it about.
const TextEncoding& collectionEncoding();
void useCollectionEncoding(const TextEncoding& encoding);

// Code-page bytes to UTF-8 and back in the collection's code page.
std::string toCollectionText(std::string_view utf8);

// Appends c as UTF-8.
void appendUtf8(std::string& out, char32_t c);

}  // namespace korvani
