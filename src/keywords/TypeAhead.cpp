#include "keywords/TypeAhead.h"

#include <algorithm>
#include <string>
#include <vector>

#include "keywords/Collation.h"
#include "keywords/KeywordScan.h"

namespace korvani {

namespace {

// The rows of the catalogue that are in sorted order, numbered 0, 1, ... without the misplaced
// ones in between.
class OrderedRows {
public:
    explicit OrderedRows(const KeyCatalog& catalog)
        : catalog_(catalog), misplaced_(catalog.misplacedRows()) {}

    int count() const { return catalog_.count() - static_cast<int>(misplaced_.size()); }

    // The catalogue row of ordered row k. Misplaced row j has misplaced[j] - j ordered rows
    // before it, a count that never falls, so the ones before row k's are found by halving.
    int row(int k) const {
        int lo = 0;
        int hi = static_cast<int>(misplaced_.size());
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (misplaced_[static_cast<std::size_t>(mid)] - mid <= k) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return k + lo;
    }

    std::string_view keyword(int k) const { return catalog_.keyword(row(k)); }
    const KeyCatalog& catalogue() const { return catalog_; }

private:
    const KeyCatalog& catalog_;
    const std::vector<int>& misplaced_;
};

// The first row in [from, to) whose keyword begins with text, reading only the blocks whose
// letter forms allow one.
int firstRowBeginningWith(const KeyCatalog& catalog, std::string_view text, int from, int to) {
    int start = 0;
    for (const CaseBlocks::Block& block : catalog.caseBlocks().blocks()) {
        const int end = start + block.count;
        if (start >= to) {
            break;
        }
        if (end > from && CaseBlocks::mayBeginWith(block, text)) {
            const int first = std::max(start, from);
            const int last = std::min(end, to);
            KeywordScan scan(catalog, first, last);
            for (int row = first; row < last; ++row) {
                if (beginsWith(scan.keyword(row), text)) {
                    return row;
                }
            }
        }
        start = end;
    }
    return -1;
}

// Among rows in sorted order the keywords that begin with text form one stretch: none sorts
// before text itself, and none comes after the first keyword whose first len(text) bytes sort
// after text's letters (case and accents aside). Two binary searches find the stretch; only it
// is scanned. Returns the first matching catalogue row from the stretch on, or -1.
int firstAmongOrderedRows(const OrderedRows& ordered, std::string_view text) {
    int lo = 0;
    int hi = ordered.count();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (collate(ordered.keyword(mid), text) < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    const int from = lo;

    // One byte more makes text the longer of two equal letter runs, so only letters that
    // differ can sort a keyword's head after it.
    const std::string longer = std::string(text) + '\0';
    hi = ordered.count();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (collate(ordered.keyword(mid).substr(0, text.size()), longer) > 0) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    if (from == lo) {
        return -1;
    }
    // Scanned as catalogue rows: a misplaced row in between is a fair candidate too.
    const int end = lo < ordered.count() ? ordered.row(lo) : ordered.catalogue().count();
    return firstRowBeginningWith(ordered.catalogue(), text, ordered.row(from), end);
}

// The first misplaced row that begins with text, or -1. In byte order those rows are one run;
// its first and last are found by halving, and only row numbers are read in between.
int firstMisplaced(const KeyCatalog& catalog, std::string_view text) {
    const std::vector<int>& byKeyword = catalog.misplacedByKeyword();
    const auto keywordOf = [&](int row) { return catalog.keyword(row); };
    const auto begin = std::partition_point(byKeyword.begin(), byKeyword.end(),
                                            [&](int row) { return keywordOf(row) < text; });
    const auto end = std::partition_point(begin, byKeyword.end(), [&](int row) {
        return keywordOf(row).substr(0, text.size()) == text;
    });
    const auto first = std::min_element(begin, end);
    return first == end ? -1 : *first;
}

}  // namespace

int selectByPrefix(const KeyCatalog& catalog, std::string_view text) {
    if (text.empty()) {
        return -1;
    }
    if (collatesWithIcu()) {
        // A language's order need not keep the keywords that begin with some bytes together
        // (a contraction such as the Czech "ch" sorts apart from "c"): every row is a candidate.
        return firstRowBeginningWith(catalog, text, 0, catalog.count());
    }
    // The first match is the earlier of the first ordered match and the first misplaced one.
    const int ordered = firstAmongOrderedRows(OrderedRows(catalog), text);
    const int misplaced = firstMisplaced(catalog, text);
    if (ordered < 0 || misplaced < 0) {
        return std::max(ordered, misplaced);
    }
    return std::min(ordered, misplaced);
}

}  // namespace korvani
