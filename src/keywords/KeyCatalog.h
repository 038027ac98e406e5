#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "keywords/CaseBlocks.h"
#include "keywords/IndexCache.h"

namespace korvani {

// Told about every change to a KeyCatalog, before and after it, so a view can follow without
// holding a copy.
class CatalogObserver {
public:
    virtual ~CatalogObserver() = default;
    virtual void aboutToInsert(int row) = 0;
    virtual void inserted(int row) = 0;
    virtual void aboutToRemove(int row) = 0;
    virtual void removed(int row) = 0;
    virtual void keywordReplaced(int row) = 0;
    virtual void aboutToReset() = 0;
    virtual void reset() = 0;
};

// The keyword catalogue: ordered entries of (Keyword, noteNumber, Position). A new entry goes
// to its sorted row (after any equal keys); nothing is re-sorted afterwards, so a rename keeps
// its row. Keywords live in one arena, which keeps a million entries small.
class KeyCatalog {
public:
    // The longest keyword a user may give; the index keeps its first 32 bytes.
    static constexpr int MaxKeywordLength = 255;

    struct Entry {
        std::string keyword;
        std::int32_t noteNumber = 0;
        std::int32_t position = 0;
    };

    int count() const { return static_cast<int>(rows_.size()); }
    bool empty() const { return rows_.empty(); }

    // Throw ListIndexError for a row out of range.
    std::string_view keyword(int row) const;
    std::int32_t noteNumber(int row) const;
    std::string noteText(int row) const;  // decimal text of the noteNumber
    std::int32_t position(int row) const;

    // The row a keyword would be inserted at.
    int sortedRow(std::string_view keyword) const;
    // Inserts at the sorted row and returns it.
    int insertSorted(std::string_view keyword, std::int32_t noteNumber, std::int32_t position);
    void replaceKeyword(int row, std::string_view keyword);
    void remove(int row);

    // Row of the entry whose index record is at position, or -1.
    int rowOfPosition(std::int32_t position) const;
    // True when some entry's keyword equals text exactly (case-sensitive).
    bool containsExact(std::string_view text) const;

    // Replaces the whole catalogue with entries in one stable sort: the same order as inserting
    // them one by one, without the cost.
    void assign(std::vector<Entry> entries);
    // Same, for callers that already hold the keywords in an arena: each entry's keyword is
    // arena[offset, offset + length). Lets start-up load without a string per keyword.
    struct RawEntry {
        std::uint32_t offset;
        std::uint32_t length;
        std::int32_t noteNumber;
        std::int32_t position;
    };
    void assignRaw(std::string arena, std::vector<RawEntry> entries);
    void clear();

    void setObserver(CatalogObserver* observer) { observer_ = observer; }

    // Counts the times the whole catalogue was replaced (loaded again, cleared), so a holder
    // of Positions can tell they may no longer mean what they did.
    std::uint64_t generation() const { return generation_; }

    // The rows that are out of sorted order, ascending. Every other row is in order with the
    // rest; a rename that does not fit between its neighbours (or an insertion that such a
    // row led astray) lands here until the catalogue is assigned again. Lets a lookup
    // binary-search the ordered rows and look at these few on their own.
    const std::vector<int>& misplacedRows() const { return misplaced_; }
    bool inOrder() const { return misplaced_.empty(); }
    // The same rows ordered by their keywords' bytes (ties by row), so the ones beginning
    // with a text are one run however many there are.
    const std::vector<int>& misplacedByKeyword() const { return misplacedByKeyword_; }
    // The rows in blocks that tell which letter forms their keywords begin with.
    const CaseBlocks& caseBlocks() const { return caseBlocks_; }

    // What the flows over the index remember of it between one change and the next.
    IndexCache& cache() { return cache_; }
    const IndexCache& cache() const { return cache_; }

private:
    struct Row {
        std::uint32_t offset;  // into arena_
        std::uint32_t length;
        std::int32_t note;
        std::int32_t position;
    };

    const Row& at(int row) const;
    std::string_view text(const Row& r) const { return {arena_.data() + r.offset, r.length}; }
    std::uint32_t store(std::string_view keyword);
    void sortRows(std::vector<RawEntry> entries);
    void sortRowsBySortKeys(std::vector<RawEntry> entries);
    void relayArena();
    void compactIfWasteful();
    bool isMisplaced(int row) const;
    bool fitsAmongOrderedRows(int row) const;
    void shiftMisplaced(int from, int by);
    void addMisplaced(int row);
    void dropMisplaced(int row);

    std::string arena_;
    std::size_t wasted_ = 0;  // arena bytes no row refers to any more
    std::vector<Row> rows_;
    CatalogObserver* observer_ = nullptr;
    std::vector<int> misplaced_;
    std::vector<int> misplacedByKeyword_;
    CaseBlocks caseBlocks_;
    std::uint64_t generation_ = 0;
    IndexCache cache_;
};

}  // namespace korvani
