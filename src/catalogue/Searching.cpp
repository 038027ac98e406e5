#include "catalogue/Searching.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "catalogue/Collation.h"
#include "storage/Errors.h"
#include "storage/NoteFile.h"

namespace korvani {

bool beginsWith(std::string_view s, std::string_view t) {
    return !t.empty() && s.starts_with(t);
}

namespace {

// Rows sit in the catalogue's order while their keywords lie anywhere in its arena, so a scan
// waits on memory; asking for the keywords a few rows ahead overlaps those waits.
constexpr int PrefetchRows = 16;

void prefetchKeyword(const KeyCatalog& catalog, int row, int to) {
    if (row + PrefetchRows < to) {
        __builtin_prefetch(catalog.keyword(row + PrefetchRows).data());
    }
}

int firstRowBeginningWith(const KeyCatalog& catalog, std::string_view text, int from, int to) {
    for (int row = from; row < to; ++row) {
        prefetchKeyword(catalog, row, to);
        if (beginsWith(catalog.keyword(row), text)) {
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
    for (int row : misplaced) {
        if (ordered >= 0 && row > ordered) {
            break;
        }
        if (beginsWith(catalog.keyword(row), text)) {
            return row;
        }
    }
    return ordered;
}

namespace {

// Fewer notes than this are not worth starting threads for.
constexpr std::size_t ParallelMinNotes = 64;
// Notes a worker takes at a time: small enough to balance, large enough to keep the shared
// counter cold.
constexpr std::size_t ChunkNotes = 16;
// More threads than this mostly queue in the kernel for the same directory.
constexpr unsigned MaxWorkers = 16;
constexpr auto ProgressInterval = std::chrono::milliseconds(40);

enum class Outcome : unsigned char { Miss, Hit };

// The distinct notes a search has to read, numbered by the first row that reaches them, so the
// lowest failing number is the failure the row-by-row search meets first.
struct NotePlan {
    std::vector<std::int32_t> notes;
    std::vector<int> firstRow;
    std::vector<std::int32_t> rowNote;  // per row: index into notes, -1 when the keyword is a hit
};

NotePlan planNotes(const KeyCatalog& catalog, std::string_view word) {
    const int count = catalog.count();
    NotePlan plan;
    plan.rowNote.assign(static_cast<std::size_t>(count), -1);
    if (count == 0) {
        return plan;
    }

    std::int64_t lowest = catalog.noteNumber(0);
    std::int64_t highest = lowest;
    for (int row = 1; row < count; ++row) {
        const std::int64_t note = catalog.noteNumber(row);
        lowest = std::min(lowest, note);
        highest = std::max(highest, note);
    }

    // Note numbers are nearly always a dense run from 0, so a flat table is the fast map.
    const bool dense = highest - lowest <= 4 * static_cast<std::int64_t>(count) + 1024;
    std::vector<std::int32_t> flat;
    std::unordered_map<std::int32_t, std::int32_t> sparse;
    if (dense) {
        flat.assign(static_cast<std::size_t>(highest - lowest + 1), -1);
    }

    for (int row = 0; row < count; ++row) {
        prefetchKeyword(catalog, row, count);
        if (beginsWith(catalog.keyword(row), word)) {
            continue;
        }
        const std::int32_t note = catalog.noteNumber(row);
        std::int32_t* slot = dense ? &flat[static_cast<std::size_t>(note - lowest)]
                                   : &sparse.try_emplace(note, -1).first->second;
        if (*slot < 0) {
            *slot = static_cast<std::int32_t>(plan.notes.size());
            plan.notes.push_back(note);
            plan.firstRow.push_back(row);
        }
        plan.rowNote[static_cast<std::size_t>(row)] = *slot;
    }
    return plan;
}

bool occursBeforeNul(std::string_view text, std::string_view word) {
    const void* found = memmem(text.data(), text.size(), word.data(), word.size());
    if (found == nullptr) {
        return false;
    }
    const auto end =
        static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + word.size();
    return memchr(text.data(), '\0', end) == nullptr;
}

// Whether word occurs in the note's loaded text. Line-break normalization only touches CR and
// LF, and the loaded text ends at the first NUL, so the raw bytes give the same answer unless
// the word itself holds a line-break character.
bool noteContains(const std::string& raw, std::string_view word, bool normalizeFirst) {
    if (word.empty()) {
        return false;
    }
    if (normalizeFirst) {
        const std::string text = NoteFile::normalize(raw);
        return std::string_view(text).find(word) != std::string_view::npos;
    }
    return occursBeforeNul(raw, word);
}

class NoteScan {
public:
    NoteScan(const RunState& state, const NotePlan& plan, std::string_view word,
             const SearchProgress& progress)
        : state_(state),
          plan_(plan),
          word_(word),
          normalizeFirst_(word.find_first_of("\r\n") != std::string_view::npos),
          progress_(progress),
          outcome_(plan.notes.size(), Outcome::Miss),
          stop_(plan.notes.size()),
          failed_(plan.notes.size()) {}

    void run() {
        const std::size_t total = plan_.notes.size();
        unsigned workers = 1;
        // A replaced file layer (a test's fault injector) is not promised to be thread-safe.
        if (total >= ParallelMinNotes && state_.fs == &FileOps::system()) {
            const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
            const auto chunks = static_cast<unsigned>(
                std::min<std::size_t>((total + ChunkNotes - 1) / ChunkNotes, MaxWorkers));
            workers = std::min({cores, MaxWorkers, chunks});
        }

        std::vector<std::jthread> helpers;  // joined when run returns, even by an exception
        helpers.reserve(workers);
        try {
            for (unsigned i = 1; i < workers; ++i) {
                setRunning(+1);
                try {
                    helpers.emplace_back([this] {
                        work();
                        setRunning(-1);
                    });
                } catch (...) {
                    setRunning(-1);
                    throw;
                }
            }
        } catch (const std::system_error&) {
            // Fewer threads only make it slower; this thread still does the rest.
        }
        try {
            work();
            waitForHelpers();
        } catch (...) {
            abandon();
            throw;
        }
    }

    const std::vector<Outcome>& outcome() const { return outcome_; }
    std::size_t failedNote() const { return failed_; }
    std::exception_ptr failure() const { return failure_; }

private:
    // Runs on every thread; only the calling thread (which has progress to report) reports.
    void work() {
        const bool caller = std::this_thread::get_id() == callerThread_;
        const std::size_t total = plan_.notes.size();
        for (;;) {
            const std::size_t begin = next_.fetch_add(ChunkNotes);
            if (begin >= total || begin > stop_.load()) {
                return;
            }
            const std::size_t end = std::min(total, begin + ChunkNotes);
            // Notes after a known failure are never reached in row order, so skip them.
            for (std::size_t j = begin; j < end && j <= stop_.load(std::memory_order_relaxed);
                 ++j) {
                check(j);
            }
            done_.fetch_add(end - begin);
            if (caller) {
                report();
            }
        }
    }

    void check(std::size_t j) {
        try {
            const std::string path = state_.notePath(std::to_string(plan_.notes[j]));
            const std::string raw = NoteFile::readRaw(path, *state_.fs);
            outcome_[j] = noteContains(raw, word_, normalizeFirst_) ? Outcome::Hit : Outcome::Miss;
        } catch (...) {
            std::lock_guard lock(failureMutex_);
            if (j < failed_) {
                failed_ = j;
                failure_ = std::current_exception();
                stop_.store(j);
            }
        }
    }

    void report() {
        if (!progress_) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastReport_ >= ProgressInterval) {
            lastReport_ = now;
            const std::size_t total = plan_.notes.size();
            progress_(std::min(done_.load(), total), total);
        }
    }

    void setRunning(int change) {
        {
            std::lock_guard lock(runningMutex_);
            running_ += change;
        }
        helpersDone_.notify_all();
    }

    // The helpers may still read the last notes when this thread runs out of work; keep
    // reporting meanwhile, so a window repaints however the work was shared out.
    void waitForHelpers() {
        std::unique_lock lock(runningMutex_);
        do {
            lock.unlock();
            report();
            lock.lock();
        } while (!helpersDone_.wait_for(lock, ProgressInterval, [this] { return running_ == 0; }));
    }

    void abandon() {
        next_.store(plan_.notes.size());
        std::lock_guard lock(failureMutex_);
        failed_ = 0;  // so no late failure raises the stop again
        stop_.store(0);
    }

    const RunState& state_;
    const NotePlan& plan_;
    std::string_view word_;
    bool normalizeFirst_;
    const SearchProgress& progress_;
    std::thread::id callerThread_ = std::this_thread::get_id();
    std::chrono::steady_clock::time_point lastReport_{};  // long ago: the first chunk reports

    std::vector<Outcome> outcome_;  // each slot written by one worker, read after the join
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> done_{0};
    std::atomic<std::size_t> stop_;  // lowest failing note so far

    std::mutex runningMutex_;
    std::condition_variable helpersDone_;
    int running_ = 0;  // helper threads still working

    std::mutex failureMutex_;
    std::size_t failed_;
    std::exception_ptr failure_;
};

}  // namespace

SearchResult GlobalSearch(const RunState& state, const KeyCatalog& catalog, std::string_view word,
                          const SearchProgress& progress) {
    const NotePlan plan = planNotes(catalog, word);
    NoteScan scan(state, plan, word, progress);
    scan.run();

    SearchResult result;
    int stopRow = catalog.count();
    if (scan.failure()) {
        try {
            std::rethrow_exception(scan.failure());
        } catch (const PlatformError& e) {
            result.error = e.what();
        }
        stopRow = plan.firstRow[scan.failedNote()];
    }

    for (int row = 0; row < stopRow; ++row) {
        const std::int32_t note = plan.rowNote[static_cast<std::size_t>(row)];
        if (note < 0 || scan.outcome()[static_cast<std::size_t>(note)] == Outcome::Hit) {
            result.rows.push_back({std::string(catalog.keyword(row)), catalog.noteNumber(row)});
        }
    }
    // Hits arrive in row order, so a stable sort puts equal keys after earlier ones, as
    // inserting each at its sorted row would.
    std::stable_sort(
        result.rows.begin(), result.rows.end(),
        [](const SearchHit& a, const SearchHit& b) { return collateLess(a.Keyword, b.Keyword); });
    if (!result.rows.empty()) {
        result.selected = 0;
    }
    return result;
}

std::optional<Selection> FindNext(std::string_view text, Selection current,
                                  std::string_view pattern) {
    text = text.substr(0, text.find('\0'));
    if (pattern.empty()) {
        return std::nullopt;
    }
    const std::int64_t from = std::max<std::int64_t>(0, current.start + current.length);
    if (from > static_cast<std::int64_t>(text.size())) {
        return std::nullopt;
    }
    const std::size_t at = text.find(pattern, static_cast<std::size_t>(from));
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return Selection{static_cast<std::int64_t>(at), static_cast<std::int64_t>(pattern.size())};
}

}  // namespace korvani
