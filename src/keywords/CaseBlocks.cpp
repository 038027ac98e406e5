#include "keywords/CaseBlocks.h"

#include <algorithm>

#include "keywords/Collation.h"
#include "keywords/KeyCatalog.h"
#include "parallel/Cpus.h"
#include "parallel/ParallelSort.h"

namespace korvani {
namespace {

// Rows per block after a rebuild; a block splits when it grows to twice that.
constexpr int BlockRows = 64;

using FormTable = std::array<std::uint8_t, 256>;

// Numbers the bytes that sort as one letter 0, 1, 2, ...: a, A, à, À, ... each get their own
// form. Classes larger than sixteen share the last form, which only makes a block look more
// often.
FormTable makeForms() {
    FormTable forms{};
    std::array<int, 256> seen{};
    for (int c = 0; c < 256; ++c) {
        const char byte = static_cast<char>(c);
        const auto letter = static_cast<std::size_t>(collationPrefix({&byte, 1}) >> 56);
        forms[static_cast<std::size_t>(c)] =
            static_cast<std::uint8_t>(std::min(seen[letter]++, 15));
    }
    return forms;
}

const FormTable& formOf() {
    static const FormTable forms = makeForms();
    return forms;
}

int slotOf(std::size_t i) {
    return static_cast<int>(std::min<std::size_t>(i, CaseBlocks::Slots - 1));
}

void addKeyword(CaseBlocks::Block& block, std::string_view keyword) {
    const FormTable& forms = formOf();
    for (std::size_t i = 0; i < keyword.size(); ++i) {
        block.forms[static_cast<std::size_t>(slotOf(i))] |=
            static_cast<std::uint16_t>(1u << forms[static_cast<unsigned char>(keyword[i])]);
    }
}

}  // namespace

bool CaseBlocks::mayBeginWith(const Block& block, std::string_view text) {
    const FormTable& forms = formOf();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned bit = 1u << forms[static_cast<unsigned char>(text[i])];
        if ((block.forms[static_cast<std::size_t>(slotOf(i))] & bit) == 0) {
            return false;
        }
    }
    return true;
}

void CaseBlocks::rebuild(const KeyCatalog& catalog) {
    blocks_.clear();
    const int n = catalog.count();
    blocks_.resize(static_cast<std::size_t>((n + BlockRows - 1) / BlockRows));
    // Each block is counted on its own, so all cores share the million keywords of a start.
    runParallel(blocks_.size(), threadsFor(blocks_.size(), 512), [&](std::size_t block) {
        const int start = static_cast<int>(block) * BlockRows;
        blocks_[block].count = std::min(BlockRows, n - start);
        recount(catalog, block, start);
    });
}

std::size_t CaseBlocks::blockOf(int row, int& start) const {
    start = 0;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        if (row < start + blocks_[b].count) {
            return b;
        }
        start += blocks_[b].count;
    }
    return blocks_.size();
}

void CaseBlocks::recount(const KeyCatalog& catalog, std::size_t block, int start) {
    Block& b = blocks_[block];
    b.forms = {};
    for (int row = start; row < start + b.count; ++row) {
        addKeyword(b, catalog.keyword(row));
    }
}

void CaseBlocks::splitIfLarge(const KeyCatalog& catalog, std::size_t block, int start) {
    if (blocks_[block].count < 2 * BlockRows) {
        return;
    }
    Block second;
    second.count = blocks_[block].count - BlockRows;
    blocks_[block].count = BlockRows;
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(block) + 1, second);
    recount(catalog, block, start);
    recount(catalog, block + 1, start + BlockRows);
}

void CaseBlocks::inserted(const KeyCatalog& catalog, int row) {
    int start = 0;
    std::size_t b = blockOf(row, start);
    if (b == blocks_.size()) {
        // At the end: the last block takes it, or a first one.
        if (blocks_.empty()) {
            blocks_.emplace_back();
        } else {
            start -= blocks_.back().count;
        }
        b = blocks_.size() - 1;
    }
    ++blocks_[b].count;
    addKeyword(blocks_[b], catalog.keyword(row));
    splitIfLarge(catalog, b, start);
}

void CaseBlocks::removed(const KeyCatalog& catalog, int row) {
    int start = 0;
    const std::size_t b = blockOf(row, start);
    if (b == blocks_.size()) {
        return;
    }
    if (--blocks_[b].count == 0) {
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
    } else {
        recount(catalog, b, start);
    }
}

void CaseBlocks::replaced(const KeyCatalog& catalog, int row) {
    int start = 0;
    const std::size_t b = blockOf(row, start);
    if (b < blocks_.size()) {
        recount(catalog, b, start);
    }
}

}  // namespace korvani
