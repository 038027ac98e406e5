#include "catalogue/GlobalSearch.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "catalogue/Collation.h"
#include "catalogue/KeywordScan.h"
#include "catalogue/TypeAhead.h"
#include "parallel/ByteSearch.h"
#include "parallel/NoteBatch.h"
#include "parallel/SearchPool.h"
#include "storage/Errors.h"
#include "storage/NoteFile.h"

namespace korvani {

namespace {

enum class Outcome : unsigned char { Miss, Hit, Failed };

// The distinct notes a search has to read, in the order of their numbers (the order they were
// made in, which is near the order a file system keeps them), and for each row whether its
// keyword is a hit already or which of the notes it needs.
struct NotePlan {
    std::vector<std::int32_t> notes;
    std::vector<std::int32_t> rowNote;  // per row: index into notes, -1 when the keyword is a hit
};

// The catalogue's rows in blocks, for passes that run on several threads. The passes only look
// at the catalogue in memory, so the file layer has no say in how many threads they take.
class RowBlocks {
public:
    static constexpr int Rows = 4096;

    explicit RowBlocks(int count)
        : count_(count),
          blocks_((static_cast<std::size_t>(count) + Rows - 1) / Rows),
          pool_(SearchPool::workersFor(blocks_)) {}

    std::size_t blocks() const { return blocks_; }

    // fn(block, firstRow, endRow) for every block, on as many threads as are worth it.
    template <typename Fn>
    void forEach(Fn&& fn) const {
        const auto failure = pool_.run(blocks_, [&](std::size_t block) {
            const int begin = static_cast<int>(block) * Rows;
            fn(block, begin, std::min(count_, begin + Rows));
        });
        if (failure) {
            std::rethrow_exception(failure->error);  // only ever memory running out
        }
    }

private:
    const int count_;
    const std::size_t blocks_;
    const SearchPool pool_;
};

constexpr std::int32_t KeywordHit = -1;
constexpr std::int32_t NoteToRead = -2;

// Note numbers spread too far for a flat table: a hash map instead.
void numberSparse(const KeyCatalog& catalog, NotePlan& plan) {
    std::unordered_map<std::int32_t, std::int32_t> index;
    for (int row = 0; row < catalog.count(); ++row) {
        std::int32_t& note = plan.rowNote[static_cast<std::size_t>(row)];
        if (note == KeywordHit) {
            continue;
        }
        const std::int32_t number = catalog.noteNumber(row);
        const auto [it, added] =
            index.try_emplace(number, static_cast<std::int32_t>(plan.notes.size()));
        if (added) {
            plan.notes.push_back(number);
        }
        note = it->second;
    }
}

NotePlan planNotes(const KeyCatalog& catalog, std::string_view word, const RowBlocks& blocks) {
    const int count = catalog.count();
    NotePlan plan;
    plan.rowNote.resize(static_cast<std::size_t>(count));
    if (count == 0) {
        return plan;
    }
    std::vector<std::int64_t> lowest(blocks.blocks());
    std::vector<std::int64_t> highest(blocks.blocks());
    blocks.forEach([&](std::size_t block, int begin, int end) {
        std::int64_t low = catalog.noteNumber(begin);
        std::int64_t high = low;
        KeywordScan scan(catalog, begin, end);
        for (int row = begin; row < end; ++row) {
            const bool hit = beginsWith(scan.keyword(row), word);
            plan.rowNote[static_cast<std::size_t>(row)] = hit ? KeywordHit : NoteToRead;
            low = std::min<std::int64_t>(low, catalog.noteNumber(row));
            high = std::max<std::int64_t>(high, catalog.noteNumber(row));
        }
        lowest[block] = low;
        highest[block] = high;
    });
    const std::int64_t low = *std::min_element(lowest.begin(), lowest.end());
    const std::int64_t high = *std::max_element(highest.begin(), highest.end());
    if (high - low > 4 * static_cast<std::int64_t>(count) + 1024) {
        numberSparse(catalog, plan);
        return plan;
    }

    // Numbers nearly always run densely from 0, so flat tables map them.
    const auto slot = [&](int row) {
        return static_cast<std::size_t>(catalog.noteNumber(row) - low);
    };
    std::vector<unsigned char> needed(static_cast<std::size_t>(high - low + 1), 0);
    blocks.forEach([&](std::size_t, int begin, int end) {
        for (int row = begin; row < end; ++row) {
            if (plan.rowNote[static_cast<std::size_t>(row)] == NoteToRead) {
                // Every thread stores the same value, and only once it is seen missing.
                std::atomic_ref<unsigned char> mark(needed[slot(row)]);
                if (mark.load(std::memory_order_relaxed) == 0) {
                    mark.store(1, std::memory_order_relaxed);
                }
            }
        }
    });
    std::vector<std::int32_t> index(needed.size(), -1);
    for (std::size_t i = 0; i < needed.size(); ++i) {
        if (needed[i] != 0) {
            index[i] = static_cast<std::int32_t>(plan.notes.size());
            plan.notes.push_back(static_cast<std::int32_t>(low + static_cast<std::int64_t>(i)));
        }
    }
    blocks.forEach([&](std::size_t, int begin, int end) {
        for (int row = begin; row < end; ++row) {
            std::int32_t& note = plan.rowNote[static_cast<std::size_t>(row)];
            if (note == NoteToRead) {
                note = index[slot(row)];
            }
        }
    });
    return plan;
}

bool occursBeforeNul(std::string_view text, std::string_view word) {
    const std::size_t found = findBytes(text, word);
    return found != std::string_view::npos &&
           memchr(text.data(), '\0', found + word.size()) == nullptr;
}

// Whether word occurs in the note's loaded text. Line-break normalization only touches CR and
// LF, and the loaded text ends at the first NUL, so the raw bytes give the same answer unless
// the word itself holds a line-break character.
bool noteContains(std::string_view raw, std::string_view word, bool normalizeFirst) {
    if (word.empty()) {
        return false;
    }
    if (normalizeFirst) {
        const std::string text = NoteFile::normalize(raw);
        return std::string_view(text).find(word) != std::string_view::npos;
    }
    return occursBeforeNul(raw, word);
}

// What the threads find: one writer per note's outcome; the rare load messages under a lock.
struct Findings {
    explicit Findings(std::size_t notes) : outcome(notes, Outcome::Miss) {}

    void failed(std::size_t note, std::string message) {
        std::lock_guard lock(mutex);
        outcome[note] = Outcome::Failed;
        messages.emplace(note, std::move(message));
    }

    std::vector<Outcome> outcome;
    std::mutex mutex;
    std::unordered_map<std::size_t, std::string> messages;
};

// Reads the notes of its chunks a batch at a time and looks for the word in each. A note that
// cannot be loaded is noted and the reading goes on: which failure the row-by-row search
// would meet first is only known from the rows afterwards.
class NoteSearcher final : public SearchPool::Worker {
public:
    NoteSearcher(const RunState& state, const NotePlan& plan, std::string_view word,
                 Findings& findings)
        : reader_(state.StartDir, *state.fs),
          plan_(plan),
          word_(word),
          normalizeFirst_(word.find_first_of("\r\n") != std::string_view::npos),
          findings_(findings) {}

    std::optional<SearchPool::Failure> chunk(std::size_t begin, std::size_t end) override {
        for (std::size_t from = begin; from < end; from += NoteBatchReader::MaxBatch) {
            const std::size_t to = std::min(end, from + NoteBatchReader::MaxBatch);
            names_.clear();
            for (std::size_t j = from; j < to; ++j) {
                names_.push_back(NoteFile::fileName(plan_.notes[j]));
            }
            reader_.read(names_);
            for (std::size_t j = from; j < to; ++j) {
                std::string_view raw;
                try {
                    raw = reader_.bytes(j - from);
                } catch (const PlatformError& e) {
                    findings_.failed(j, e.what());
                    continue;
                }
                findings_.outcome[j] =
                    noteContains(raw, word_, normalizeFirst_) ? Outcome::Hit : Outcome::Miss;
            }
        }
        return std::nullopt;
    }

private:
    NoteBatchReader reader_;
    const NotePlan& plan_;
    const std::string_view word_;
    const bool normalizeFirst_;
    Findings& findings_;
    std::vector<std::string> names_;
};

// How many threads may read notes: the file layer says whether it can be called from several.
unsigned readersFor(const RunState& state, std::size_t notes) {
    return state.fs->threadSafe() ? SearchPool::workersFor(notes) : 1;
}

}  // namespace

SearchRows SearchCatalogueRows(const RunState& state, const KeyCatalog& catalog,
                               std::string_view word, const SearchProgress& progress) {
    const RowBlocks blocks(catalog.count());
    const NotePlan plan = planNotes(catalog, word, blocks);
    Findings findings(plan.notes.size());

    const SearchPool pool(readersFor(state, plan.notes.size()));
    const auto failure =
        pool.run(plan.notes.size(), SearchPool::MakeWorker([&] {
                     return std::make_unique<NoteSearcher>(state, plan, word, findings);
                 }),
                 progress);
    if (failure) {
        std::rethrow_exception(failure->error);  // not a note that failed to load
    }

    // The row-by-row search stops at the first row whose note failed to load.
    const auto outcomeOf = [&](int row) {
        const std::int32_t note = plan.rowNote[static_cast<std::size_t>(row)];
        return note < 0 ? Outcome::Hit : findings.outcome[static_cast<std::size_t>(note)];
    };
    SearchRows result;
    int stopRow = catalog.count();
    if (!findings.messages.empty()) {
        std::vector<int> firstFailure(blocks.blocks(), catalog.count());
        blocks.forEach([&](std::size_t block, int begin, int end) {
            for (int row = begin; row < end; ++row) {
                if (outcomeOf(row) == Outcome::Failed) {
                    firstFailure[block] = row;
                    return;
                }
            }
        });
        stopRow = *std::min_element(firstFailure.begin(), firstFailure.end());
        result.error = findings.messages.at(
            static_cast<std::size_t>(plan.rowNote[static_cast<std::size_t>(stopRow)]));
    }

    std::vector<std::vector<int>> hits(blocks.blocks());
    blocks.forEach([&](std::size_t block, int begin, int end) {
        for (int row = begin; row < std::min(end, stopRow); ++row) {
            if (outcomeOf(row) == Outcome::Hit) {
                hits[block].push_back(row);
            }
        }
    });
    for (const std::vector<int>& some : hits) {
        result.rows.insert(result.rows.end(), some.begin(), some.end());
    }
    return result;
}

SearchResult GlobalSearch(const RunState& state, const KeyCatalog& catalog, std::string_view word,
                          const SearchProgress& progress) {
    SearchRows found = SearchCatalogueRows(state, catalog, word, progress);
    SearchResult result;
    result.error = std::move(found.error);
    result.rows.reserve(found.rows.size());
    for (const int row : found.rows) {
        result.rows.push_back({std::string(catalog.keyword(row)), catalog.noteNumber(row)});
    }
    // Hits arrive in row order, so a stable sort puts equal keys after earlier ones, as
    // inserting each at its sorted row would. Rows are in sorted order until a rename moves
    // one, so the sort is mostly a check.
    const auto less = [](const SearchHit& a, const SearchHit& b) {
        return collateLess(a.Keyword, b.Keyword);
    };
    if (!std::is_sorted(result.rows.begin(), result.rows.end(), less)) {
        std::stable_sort(result.rows.begin(), result.rows.end(), less);
    }
    if (!result.rows.empty()) {
        result.selected = 0;
    }
    return result;
}

}  // namespace korvani
