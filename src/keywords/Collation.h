#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvani {

// The order of every sorted list: text compared without regard to letter case or accents,
// then with accents, never with case. Returns <0, 0 or >0. Keys comparing equal keep the
// order they were added in. Windows-1252 text by this program's own tables; text of any other
// code page by ICU's collation for the code page's language, at secondary strength.
int collate(std::string_view a, std::string_view b);

// True when the collection's code page sorts through ICU rather than the Windows-1252 tables.
bool collatesWithIcu();
// ICU's sort key of code-page text: two keys compared as bytes (memcmp, then the shorter
// first) order as collate orders the texts. Safe to call from several threads at once.
void appendSortKey(std::string_view text, std::string& out);

// Sort keys made without asking ICU for each text, for text whose characters each sort on their
// own: none begins a contraction's second part, expands to several letters or is a combining
// mark. Such keys order as appendSortKey's do, but only among themselves, never beside an ICU
// key. Built for the collection's code page and the characters a load uses, on one thread;
// append is then safe from several threads at once.
class QuickSortKeys {
public:
    // Characters by their byte in a single-byte code page, by code point below U+0800 in UTF-8.
    static constexpr std::size_t Units = 0x800;
    using Used = std::bitset<Units>;

    // Adds the characters of text to used; a UTF-8 character above U+07FF, or bytes that are no
    // UTF-8, leave text to ICU.
    static void markUsed(std::string_view text, Used& used);

    explicit QuickSortKeys(const Used& used);
    // False when the collator's settings (backwards accents, say) let no key be made here.
    bool usable() const { return usable_; }
    // Appends text's key and returns true, or returns false and leaves out as it was.
    bool append(std::string_view text, std::string& out) const;

private:
    // A character's part of a key, ready to copy: its letter's rank, its accents' ranks.
    struct Unit {
        bool quick = false;
        bool lowestAccents = true;  // every accent it has is the table's lowest
        std::uint8_t primaryLength = 0;
        std::uint8_t secondaryLength = 0;
        char primary[2] = {};
        char secondary[6] = {};
    };
    template <class Each>
    bool forEachUnit(std::string_view text, Each each) const;
    bool write(std::string_view text, char* key, std::size_t& length) const;

    std::vector<Unit> units_;
    bool usable_ = false;
    bool utf8_ = false;
    bool wideSecondaries_ = false;
    // Trailing lowest accents can go: only letters carry them, never an accent of its own.
    bool trimSecondaries_ = true;
};

// The first eight bytes of a's letters-only key, packed so that integer order follows
// collate: collationPrefix(a) < collationPrefix(b) means collate(a, b) < 0; equal prefixes
// say nothing. Lets a sort settle most comparisons without touching the text.
std::uint64_t collationPrefix(std::string_view a);

inline bool collateLess(std::string_view a, std::string_view b) {
    return collate(a, b) < 0;
}

}  // namespace korvani
