#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace korvani {

class KeyCatalog;

// The catalogue's rows in consecutive blocks, each knowing which forms of a letter (its case,
// its accents) its keywords show at their first bytes. The sorted order ignores both, so the
// rows whose letters fold to the typed ones can be a million "xmas..." among which no keyword
// begins with "X"; a block whose keywords never show the typed forms is passed over unread.
class CaseBlocks {
public:
    // Leading bytes told apart one by one; the bytes after them share the last slot.
    static constexpr int Slots = 16;

    struct Block {
        int count = 0;
        // Per slot, bit f set when some keyword has a byte of form f there.
        std::array<std::uint16_t, Slots> forms{};
    };

    // False when no keyword of the block can begin with text; true says only "look".
    static bool mayBeginWith(const Block& block, std::string_view text);

    const std::vector<Block>& blocks() const { return blocks_; }

    void rebuild(const KeyCatalog& catalog);
    void clear() { blocks_.clear(); }
    // After the catalogue changed at row: a row was inserted there, removed from there, or
    // its keyword replaced.
    void inserted(const KeyCatalog& catalog, int row);
    void removed(const KeyCatalog& catalog, int row);
    void replaced(const KeyCatalog& catalog, int row);

private:
    // The block holding row and the catalogue row it begins at.
    std::size_t blockOf(int row, int& start) const;
    void recount(const KeyCatalog& catalog, std::size_t block, int start);
    void splitIfLarge(const KeyCatalog& catalog, std::size_t block, int start);

    std::vector<Block> blocks_;
};

}  // namespace korvani
