#include "catalogue/TypeAhead.h"

#include <string>
#include <vector>

#include "catalogue/Collation.h"
#include "catalogue/KeywordScan.h"

namespace korvani {

namespace {

int firstRowBeginningWith(const KeyCatalog& catalog, std::string_view text, int from, int to) {
    KeywordScan scan(catalog, from, to);
    for (int row = from; row < to; ++row) {
        if (beginsWith(scan.keyword(row), text)) {
            return row;
        }
    }
    return -1;
}

// The rows of the catalogue that are in sorted order, numbered 0, 1, ... without the misplaced
// ones in between.
class OrderedRows {
public:
    explicit OrderedRows(const KeyCatalog& catalog)
        : catalog_(catalog), misplaced_(catalog.misplacedRows()) {}

    int count() const { return catalog_.count() - static_cast<int>(misplaced_.size()); }

    // The catalogue row of ordered row k.
    int row(int k) const {
        int row = k;
        for (int m : misplaced_) {
            if (m > row) {
                break;
            }
            ++row;
        }
        return row;
    }

    std::string_view keyword(int k) const { return catalog_.keyword(row(k)); }
    const KeyCatalog& catalogue() const { return catalog_; }

private:
    const KeyCatalog& catalog_;
    const std::vector<int>& misplaced_;
};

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

// The first misplaced row before limit (anywhere when limit is -1) that begins with text, or -1.
// Kept out of line: inlined, it costs the binary searches before it a register.
[[gnu::noinline]] int firstMisplacedBefore(const KeyCatalog& catalog,
                                           const std::vector<int>& misplaced, std::string_view text,
                                           int limit) {
    for (int row : misplaced) {
        if (limit >= 0 && row > limit) {
            break;
        }
        if (beginsWith(catalog.keyword(row), text)) {
            return row;
        }
    }
    return -1;
}

// Past this many misplaced rows a plain scan is as quick as looking them up.
constexpr std::size_t MaxMisplacedForSearch = 2048;

}  // namespace

int SelectByPrefix(const KeyCatalog& catalog, std::string_view text) {
    if (text.empty()) {
        return -1;
    }
    const std::vector<int>& misplaced = catalog.misplacedRows();
    if (misplaced.size() > MaxMisplacedForSearch) {
        return firstRowBeginningWith(catalog, text, 0, catalog.count());
    }
    // The first match is the earlier of the first ordered match and the first misplaced one.
    const int ordered = firstAmongOrderedRows(OrderedRows(catalog), text);
    const int early = firstMisplacedBefore(catalog, misplaced, text, ordered);
    return early >= 0 ? early : ordered;
}

}  // namespace korvani
