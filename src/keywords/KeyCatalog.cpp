#include "keywords/KeyCatalog.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "keywords/Collation.h"
#include "parallel/Cpus.h"
#include "parallel/ParallelSort.h"
#include "storage/Errors.h"

namespace korvani {

const KeyCatalog::Row& KeyCatalog::at(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) {
        throw ListIndexError();
    }
    return rows_[static_cast<std::size_t>(row)];
}

std::string_view KeyCatalog::keyword(int row) const {
    return text(at(row));
}

std::int32_t KeyCatalog::noteNumber(int row) const {
    return at(row).note;
}

std::string KeyCatalog::noteText(int row) const {
    return std::to_string(at(row).note);
}

std::int32_t KeyCatalog::position(int row) const {
    return at(row).position;
}

int KeyCatalog::sortedRow(std::string_view keyword) const {
    // After every key that compares equal, so equal keys keep the order they came in.
    const auto it = std::upper_bound(
        rows_.begin(), rows_.end(), keyword,
        [this](std::string_view k, const Row& r) { return collate(k, text(r)) < 0; });
    return static_cast<int>(it - rows_.begin());
}

std::uint32_t KeyCatalog::store(std::string_view keyword) {
    if (arena_.size() + keyword.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("keyword catalogue is full");
    }
    const auto offset = static_cast<std::uint32_t>(arena_.size());
    const char* data = keyword.data();
    if (data >= arena_.data() && data < arena_.data() + arena_.size()) {
        // The text lives in the arena itself (a caller passed keyword(row) back); growing
        // the arena could move it, so take a copy first.
        const std::string copy(keyword);
        arena_.append(copy);
    } else {
        arena_.append(keyword);
    }
    return offset;
}

int KeyCatalog::insertSorted(std::string_view keyword, std::int32_t noteNumber,
                             std::int32_t position) {
    const int row = sortedRow(keyword);
    const Row r{store(keyword), static_cast<std::uint32_t>(keyword.size()), noteNumber, position};
    if (observer_) {
        observer_->aboutToInsert(row);
    }
    rows_.insert(rows_.begin() + row, r);
    shiftMisplaced(row, 1);
    caseBlocks_.inserted(*this, row);
    // Among ordered rows the binary search is exact; only a misplaced row can lead it astray.
    if (!misplaced_.empty() && !fitsAmongOrderedRows(row)) {
        addMisplaced(row);
    }
    if (observer_) {
        observer_->inserted(row);
    }
    return row;
}

void KeyCatalog::replaceKeyword(int row, std::string_view keyword) {
    at(row);
    if (isMisplaced(row)) {
        dropMisplaced(row);  // while its old keyword still finds it
    }
    const std::uint32_t offset = store(keyword);
    Row& r = rows_[static_cast<std::size_t>(row)];
    wasted_ += r.length;
    r.offset = offset;
    r.length = static_cast<std::uint32_t>(keyword.size());
    compactIfWasteful();
    caseBlocks_.replaced(*this, row);
    if (!fitsAmongOrderedRows(row)) {
        addMisplaced(row);
    }
    if (observer_) {
        observer_->keywordReplaced(row);
    }
}

bool KeyCatalog::isMisplaced(int row) const {
    return std::binary_search(misplaced_.begin(), misplaced_.end(), row);
}

// Whether the row sorts between the nearest ordered rows before and after it.
bool KeyCatalog::fitsAmongOrderedRows(int row) const {
    const std::string_view t = text(rows_[static_cast<std::size_t>(row)]);
    for (int before = row - 1; before >= 0; --before) {
        if (!isMisplaced(before)) {
            if (collate(text(rows_[static_cast<std::size_t>(before)]), t) > 0) {
                return false;
            }
            break;
        }
    }
    for (int after = row + 1; after < count(); ++after) {
        if (!isMisplaced(after)) {
            return collate(t, text(rows_[static_cast<std::size_t>(after)])) <= 0;
        }
    }
    return true;
}

// Keeps the misplaced rows' numbers right when rows from `from` on move by `by`.
void KeyCatalog::shiftMisplaced(int from, int by) {
    for (auto it = std::lower_bound(misplaced_.begin(), misplaced_.end(), from);
         it != misplaced_.end(); ++it) {
        *it += by;
    }
    // Every row from `from` on moves alike, so equal keywords keep their order by row.
    for (int& m : misplacedByKeyword_) {
        if (m >= from) {
            m += by;
        }
    }
}

namespace {

struct ByKeyword {
    const KeyCatalog& catalog;
    bool operator()(int a, std::pair<std::string_view, int> b) const {
        const int c = catalog.keyword(a).compare(b.first);
        return c < 0 || (c == 0 && a < b.second);
    }
};

}  // namespace

void KeyCatalog::addMisplaced(int row) {
    misplaced_.insert(std::lower_bound(misplaced_.begin(), misplaced_.end(), row), row);
    const auto key = std::pair(keyword(row), row);
    misplacedByKeyword_.insert(std::lower_bound(misplacedByKeyword_.begin(),
                                                misplacedByKeyword_.end(), key, ByKeyword{*this}),
                               row);
}

void KeyCatalog::dropMisplaced(int row) {
    const auto it = std::lower_bound(misplaced_.begin(), misplaced_.end(), row);
    if (it == misplaced_.end() || *it != row) {
        return;
    }
    misplaced_.erase(it);
    const auto key = std::pair(keyword(row), row);
    const auto at = std::lower_bound(misplacedByKeyword_.begin(), misplacedByKeyword_.end(), key,
                                     ByKeyword{*this});
    if (at != misplacedByKeyword_.end() && *at == row) {
        misplacedByKeyword_.erase(at);
    }
}

void KeyCatalog::remove(int row) {
    const Row& r = at(row);
    if (observer_) {
        observer_->aboutToRemove(row);
    }
    wasted_ += r.length;
    dropMisplaced(row);
    rows_.erase(rows_.begin() + row);
    shiftMisplaced(row, -1);
    caseBlocks_.removed(*this, row);
    compactIfWasteful();
    if (observer_) {
        observer_->removed(row);
    }
}

int KeyCatalog::rowOfPosition(std::int32_t position) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].position == position) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool KeyCatalog::containsExact(std::string_view text) const {
    return std::any_of(rows_.begin(), rows_.end(),
                       [&](const Row& r) { return this->text(r) == text; });
}

void KeyCatalog::assign(std::vector<Entry> entries) {
    std::size_t total = 0;
    for (const Entry& e : entries) {
        total += e.keyword.size();
    }
    std::string arena;
    arena.reserve(total);
    std::vector<RawEntry> raw;
    raw.reserve(entries.size());
    for (const Entry& e : entries) {
        raw.push_back({static_cast<std::uint32_t>(arena.size()),
                       static_cast<std::uint32_t>(e.keyword.size()), e.noteNumber, e.position});
        arena.append(e.keyword);
    }
    std::vector<Entry>().swap(entries);  // let go of them before the sort needs its room
    assignRaw(std::move(arena), std::move(raw));
}

void KeyCatalog::assignRaw(std::string arena, std::vector<RawEntry> entries) {
    if (arena.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("keyword catalogue is full");
    }
    for (const RawEntry& e : entries) {
        if (e.offset > arena.size() || e.length > arena.size() - e.offset) {
            throw std::out_of_range("catalogue entry outside its arena");
        }
    }
    if (observer_) {
        observer_->aboutToReset();
    }
    try {
        std::vector<Row>().swap(rows_);
        arena_ = std::move(arena);
        wasted_ = 0;
        misplaced_.clear();
        misplacedByKeyword_.clear();
        sortRows(std::move(entries));
        relayArena();
        caseBlocks_.rebuild(*this);
    } catch (...) {
        // Out of memory half-way: an empty catalogue rather than a half-sorted one.
        std::string().swap(arena_);
        std::vector<Row>().swap(rows_);
        wasted_ = 0;
        caseBlocks_.clear();
        ++generation_;
        if (observer_) {
            observer_->reset();
        }
        throw;
    }
    ++generation_;
    if (observer_) {
        observer_->reset();
    }
}

void KeyCatalog::clear() {
    if (observer_) {
        observer_->aboutToReset();
    }
    std::string().swap(arena_);
    std::vector<Row>().swap(rows_);
    wasted_ = 0;
    misplaced_.clear();
    misplacedByKeyword_.clear();
    caseBlocks_.clear();
    ++generation_;
    if (observer_) {
        observer_->reset();
    }
}

namespace {

// Rows per thread below which a load is not worth spreading: thread start-up costs about what
// sorting this many rows does.
constexpr std::size_t RowsPerThread = 1 << 14;
// Keywords below which a table of their characters' keys costs more than ICU's keys do: the
// first table reads ICU's contractions, some milliseconds.
constexpr std::size_t QuickKeysFrom = 1 << 14;

}  // namespace

void KeyCatalog::sortRows(std::vector<RawEntry> entries) {
    if (collatesWithIcu()) {
        sortRowsBySortKeys(std::move(entries));
        return;
    }
    // A million keywords take some twenty million comparisons. With the first sixteen
    // letters packed beside each row most of them are integer compares; only duplicates and
    // long shared beginnings read the arena.
    struct Keyed {
        std::uint64_t first;
        std::uint64_t second;
        Row row;
    };
    const std::size_t n = entries.size();
    const unsigned threads = threadsFor(n, RowsPerThread);
    // Left uninitialised: the threads that fill it also take its first page faults.
    const std::unique_ptr<Keyed[]> keyed(new Keyed[n]);
    runParallel(threads, threads, [&](std::size_t part) {
        for (std::size_t i = n * part / threads, end = n * (part + 1) / threads; i < end; ++i) {
            const RawEntry& e = entries[i];
            const Row r{e.offset, e.length, e.noteNumber, e.position};
            const std::string_view t = text(r);
            keyed[i] = {collationPrefix(t), t.size() > 8 ? collationPrefix(t.substr(8)) : 0, r};
        }
    });
    std::vector<RawEntry>().swap(entries);  // the sort's buffer takes its place
    const auto less = [this](const Keyed& a, const Keyed& b) {
        if (a.first != b.first) {
            return a.first < b.first;
        }
        if (a.second != b.second) {
            return a.second < b.second;
        }
        return collate(text(a.row), text(b.row)) < 0;
    };
    parallelStableSort(
        keyed.get(), n, threads, less, [&] { rows_.resize(n); },
        [&](std::size_t i, const Keyed& k) { rows_[i] = k.row; });
}

// A language's order through ICU: each keyword's sort key is made once, on every thread, and
// the sort compares keys as bytes, the first sixteen packed beside the row, so ICU is never
// asked during the sort itself. Keywords whose characters each sort on their own get keys from
// a table of those characters, made once from ICU; the few others get ICU's own keys, and a
// comparison of one of each goes to ICU.
void KeyCatalog::sortRowsBySortKeys(std::vector<RawEntry> entries) {
    constexpr std::uint32_t FromIcu = 1u << 31;
    struct Keyed {
        std::uint64_t first;
        std::uint64_t second;
        const char* key;
        std::uint32_t keyLength;  // FromIcu set when ICU made the key
        Row row;
    };
    const std::size_t n = entries.size();
    const unsigned threads = threadsFor(n, RowsPerThread / 4);
    const auto textOf = [this](const RawEntry& e) {
        return text(Row{e.offset, e.length, e.noteNumber, e.position});
    };

    std::vector<QuickSortKeys::Used> usedBy(threads);
    const bool quickly = n >= QuickKeysFrom;
    if (quickly) {
        runParallel(threads, threads, [&](std::size_t part) {
            for (std::size_t i = n * part / threads, end = n * (part + 1) / threads; i < end; ++i) {
                QuickSortKeys::markUsed(textOf(entries[i]), usedBy[part]);
            }
        });
        for (unsigned part = 1; part < threads; ++part) {
            usedBy[0] |= usedBy[part];
        }
    }
    const std::optional<QuickSortKeys> quick =
        quickly ? std::optional<QuickSortKeys>(std::in_place, usedBy[0]) : std::nullopt;

    const std::unique_ptr<Keyed[]> keyed(new Keyed[n]);
    std::vector<std::string> keys(threads);
    std::vector<std::size_t> fromIcu(threads, 0);
    const auto makeKeys = [&](bool useTable) {
        runParallel(threads, threads, [&](std::size_t part) {
            const std::size_t from = n * part / threads;
            const std::size_t end = n * (part + 1) / threads;
            std::string& arena = keys[part];
            arena.clear();
            fromIcu[part] = 0;
            std::vector<std::uint32_t> at;
            std::vector<std::uint8_t> byIcu;
            at.reserve(end - from + 1);
            byIcu.reserve(end - from);
            arena.reserve((end - from) * 24);
            for (std::size_t i = from; i < end; ++i) {
                const std::string_view t = textOf(entries[i]);
                const bool icu = !useTable || !quick->append(t, arena);
                if (icu) {
                    appendSortKey(t, arena);
                    ++fromIcu[part];
                }
                byIcu.push_back(icu ? 1 : 0);
                at.push_back(static_cast<std::uint32_t>(arena.size()));
            }
            const auto packed = [&](std::size_t k, std::size_t length, std::size_t from8) {
                std::uint64_t v = 0;
                for (std::size_t b = from8; b < from8 + 8; ++b) {
                    v = v << 8 | (b < length ? static_cast<unsigned char>(arena[k + b]) : 0u);
                }
                return v;
            };
            std::size_t k = 0;
            for (std::size_t i = from; i < end; ++i) {
                const RawEntry& e = entries[i];
                const std::size_t next = at[i - from];
                const std::size_t length = next - k;
                keyed[i] = {packed(k, length, 0), packed(k, length, 8), arena.data() + k,
                            static_cast<std::uint32_t>(length) | (byIcu[i - from] ? FromIcu : 0),
                            Row{e.offset, e.length, e.noteNumber, e.position}};
                k = next;
            }
        });
        std::size_t total = 0;
        for (const std::size_t c : fromIcu) {
            total += c;
        }
        return total;
    };
    std::size_t icuKeys = makeKeys(quick && quick->usable());
    // Each comparison of a table key with an ICU one asks ICU: past a few, ICU keys for all.
    if (icuKeys != 0 && icuKeys != n && icuKeys > n / 64) {
        icuKeys = makeKeys(false);
    }
    std::vector<RawEntry>().swap(entries);
    const auto less = [](const Keyed& a, const Keyed& b) {
        if (a.first != b.first) {
            return a.first < b.first;
        }
        if (a.second != b.second) {
            return a.second < b.second;
        }
        const std::uint32_t la = a.keyLength & ~FromIcu;
        const std::uint32_t lb = b.keyLength & ~FromIcu;
        const std::size_t m = std::min(la, lb);
        const int d = m > 16 ? std::memcmp(a.key + 16, b.key + 16, m - 16) : 0;
        return d != 0 ? d < 0 : la < lb;
    };
    const auto start = [&] { rows_.resize(n); };
    const auto put = [&](std::size_t i, const Keyed& k) { rows_[i] = k.row; };
    if (icuKeys == 0 || icuKeys == n) {
        parallelStableSort(keyed.get(), n, threads, less, start, put);
        return;
    }
    const auto mixedLess = [&](const Keyed& a, const Keyed& b) {
        if (((a.keyLength ^ b.keyLength) & FromIcu) != 0) {
            return collate(text(a.row), text(b.row)) < 0;
        }
        return less(a, b);
    };
    parallelStableSort(keyed.get(), n, threads, mixedLess, start, put);
}

// Lays the keywords out in row order, which drops the bytes of deleted and stale records and
// lets a walk down the rows read the arena front to back.
void KeyCatalog::relayArena() {
    const std::size_t n = rows_.size();
    const unsigned threads = threadsFor(n, RowsPerThread);
    std::vector<std::size_t> startOf(threads + 1, 0);
    runParallel(threads, threads, [&](std::size_t part) {
        std::size_t bytes = 0;
        for (std::size_t i = n * part / threads, end = n * (part + 1) / threads; i < end; ++i) {
            bytes += rows_[i].length;
        }
        startOf[part + 1] = bytes;
    });
    for (unsigned part = 0; part < threads; ++part) {
        startOf[part + 1] += startOf[part];
    }
    std::string packed(startOf[threads], '\0');
    runParallel(threads, threads, [&](std::size_t part) {
        std::size_t at = startOf[part];
        for (std::size_t i = n * part / threads, end = n * (part + 1) / threads; i < end; ++i) {
            Row& r = rows_[i];
            std::copy_n(arena_.data() + r.offset, r.length, packed.data() + at);
            r.offset = static_cast<std::uint32_t>(at);
            at += r.length;
        }
    });
    arena_ = std::move(packed);
    wasted_ = 0;
}

void KeyCatalog::compactIfWasteful() {
    if (wasted_ * 2 <= arena_.size()) {
        return;
    }
    std::string packed;
    packed.reserve(arena_.size() - wasted_);
    for (Row& r : rows_) {
        const auto offset = static_cast<std::uint32_t>(packed.size());
        packed.append(text(r));
        r.offset = offset;
    }
    arena_ = std::move(packed);
    wasted_ = 0;
}

}  // namespace korvani
