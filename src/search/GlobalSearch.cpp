#include "search/GlobalSearch.h"

#include <dirent.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "keywords/Collation.h"
#include "keywords/KeywordScan.h"
#include "keywords/TypeAhead.h"
#include "parallel/ByteSearch.h"
#include "parallel/NoteBatch.h"
#include "parallel/SearchPool.h"
#include "storage/Errors.h"
#include "storage/NoteFile.h"
#include "storage/Paths.h"
#include "storage/RecordFile.h"
#include "storage/TextEncoding.h"

namespace korvani {

namespace {

enum class Outcome : unsigned char { Miss, Hit, Failed };

// The distinct notes a search has to read, in the order of their numbers (the order they were
// made in, which is near the order a file system keeps them), and for each row whether its
// keyword is a hit already or which of the notes it needs.
// Numbers left unset until written: a search's tables are as long as the catalogue, and
// filling them with zeros first on one thread, page by fresh page, costs more than the passes
// that write them on several.
class Numbers {
public:
    Numbers() = default;
    explicit Numbers(std::size_t size) : data_(new std::int32_t[size]), size_(size) {}
    std::size_t size() const { return size_; }
    std::int32_t* data() { return data_.get(); }
    std::int32_t& operator[](std::size_t i) { return data_[i]; }
    std::int32_t operator[](std::size_t i) const { return data_[i]; }

private:
    std::unique_ptr<std::int32_t[]> data_;
    std::size_t size_ = 0;
};

struct NotePlan {
    Numbers notes;
    Numbers rowNote;  // per row: index into notes, or KeywordHit, or NoRow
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
constexpr std::int32_t NoRow = -3;  // a deleted record: no keyword of the index

// The rows of a search: the catalogue's in its order, or an index's records in the order of the
// file, where a deleted record is no row.
class CatalogueRows {
public:
    explicit CatalogueRows(const KeyCatalog& catalog) : catalog_(catalog) {}
    int count() const { return catalog_.count(); }
    std::int32_t noteNumber(int row) const { return catalog_.noteNumber(row); }
    // fn(row, keyword) for every row of [begin, end), in order.
    template <typename Fn>
    void scan(int begin, int end, Fn&& fn) const {
        KeywordScan scan(catalog_, begin, end);
        for (int row = begin; row < end; ++row) {
            fn(row, scan.keyword(row));
        }
    }

private:
    const KeyCatalog& catalog_;
};

class RecordRows {
public:
    explicit RecordRows(std::string_view records)
        : data_(reinterpret_cast<const unsigned char*>(records.data())),
          count_(static_cast<int>(records.size() / TKeyRecord::Size)) {}
    int count() const { return count_; }
    std::int32_t noteNumber(int row) const { return view(row).noteNumber; }
    std::string_view keyword(int row) const { return view(row).keyword; }
    template <typename Fn>
    void scan(int begin, int end, Fn&& fn) const {
        for (int row = begin; row < end; ++row) {
            const TKeyRecord::View v = view(row);
            if (!v.isDeleted()) {
                fn(row, v.keyword);
            }
        }
    }

private:
    TKeyRecord::View view(int row) const {
        return TKeyRecord::view(data_ + static_cast<std::size_t>(row) * TKeyRecord::Size);
    }

    const unsigned char* data_;
    const int count_;
};

// Note numbers spread too far for a flat table: a hash map instead.
template <typename Rows>
void numberSparse(const Rows& rows, NotePlan& plan) {
    std::unordered_map<std::int32_t, std::int32_t> index;
    std::vector<std::int32_t> notes;
    for (int row = 0; row < rows.count(); ++row) {
        std::int32_t& note = plan.rowNote[static_cast<std::size_t>(row)];
        if (note != NoteToRead) {
            continue;
        }
        const std::int32_t number = rows.noteNumber(row);
        const auto [it, added] = index.try_emplace(number, static_cast<std::int32_t>(notes.size()));
        if (added) {
            notes.push_back(number);
        }
        note = it->second;
    }
    plan.notes = Numbers(notes.size());
    std::copy(notes.begin(), notes.end(), plan.notes.data());
}

template <typename Rows>
NotePlan planNotes(const Rows& rows, std::string_view word, const RowBlocks& blocks) {
    const int count = rows.count();
    NotePlan plan;
    plan.rowNote = Numbers(static_cast<std::size_t>(count));
    if (count == 0) {
        return plan;
    }
    constexpr std::int64_t None = std::numeric_limits<std::int64_t>::max();
    std::vector<std::int64_t> lowest(blocks.blocks(), None);
    std::vector<std::int64_t> highest(blocks.blocks(), std::numeric_limits<std::int64_t>::min());
    blocks.forEach([&](std::size_t block, int begin, int end) {
        std::int64_t low = None;
        std::int64_t high = std::numeric_limits<std::int64_t>::min();
        std::fill(plan.rowNote.data() + begin, plan.rowNote.data() + end, NoRow);
        rows.scan(begin, end, [&](int row, std::string_view keyword) {
            const bool hit = beginsWith(keyword, word) &&
                             collectionEncoding().onBoundaries(keyword, 0, word.size());
            plan.rowNote[static_cast<std::size_t>(row)] = hit ? KeywordHit : NoteToRead;
            low = std::min<std::int64_t>(low, rows.noteNumber(row));
            high = std::max<std::int64_t>(high, rows.noteNumber(row));
        });
        lowest[block] = low;
        highest[block] = high;
    });
    const std::int64_t low = *std::min_element(lowest.begin(), lowest.end());
    const std::int64_t high = *std::max_element(highest.begin(), highest.end());
    if (low == None) {
        return plan;  // no row at all
    }
    if (high - low > 4 * static_cast<std::int64_t>(count) + 1024) {
        numberSparse(rows, plan);
        return plan;
    }

    // Numbers nearly always run densely from 0, so a flat table maps them: first whether some
    // row needs the note, then where it is among the notes to read.
    const auto slot = [&](int row) { return static_cast<std::size_t>(rows.noteNumber(row) - low); };
    const auto span = static_cast<int>(high - low + 1);
    const RowBlocks slots(span);
    Numbers noteOf(static_cast<std::size_t>(span));
    slots.forEach([&](std::size_t, int begin, int end) {
        std::fill(noteOf.data() + begin, noteOf.data() + end, -1);
    });
    blocks.forEach([&](std::size_t, int begin, int end) {
        for (int row = begin; row < end; ++row) {
            if (plan.rowNote[static_cast<std::size_t>(row)] == NoteToRead) {
                // Every thread stores the same value, and only once it is seen missing.
                std::atomic_ref<std::int32_t> mark(noteOf[slot(row)]);
                if (mark.load(std::memory_order_relaxed) == -1) {
                    mark.store(0, std::memory_order_relaxed);
                }
            }
        }
    });
    std::vector<std::size_t> firstOf(slots.blocks() + 1, 0);
    slots.forEach([&](std::size_t block, int begin, int end) {
        firstOf[block + 1] =
            static_cast<std::size_t>(std::count(&noteOf[static_cast<std::size_t>(begin)],
                                                &noteOf[static_cast<std::size_t>(end - 1)] + 1, 0));
    });
    for (std::size_t block = 0; block < slots.blocks(); ++block) {
        firstOf[block + 1] += firstOf[block];
    }
    plan.notes = Numbers(firstOf.back());
    slots.forEach([&](std::size_t block, int begin, int end) {
        std::size_t at = firstOf[block];
        for (int i = begin; i < end; ++i) {
            std::int32_t& note = noteOf[static_cast<std::size_t>(i)];
            if (note == 0) {
                note = static_cast<std::int32_t>(at);
                plan.notes[at++] = static_cast<std::int32_t>(low + i);
            }
        }
    });
    blocks.forEach([&](std::size_t, int begin, int end) {
        for (int row = begin; row < end; ++row) {
            std::int32_t& note = plan.rowNote[static_cast<std::size_t>(row)];
            if (note == NoteToRead) {
                note = noteOf[slot(row)];
            }
        }
    });
    return plan;
}

// Where word occurs whole: in UTF-8 a match inside a character (bytes given raw, or a note
// that holds stray bytes) is none, and the search goes on after it.
std::size_t findWhole(std::string_view text, std::string_view word) {
    const TextEncoding& code = collectionEncoding();
    for (std::size_t from = 0;;) {
        const std::size_t at = findBytes(text.substr(from), word);
        if (at == std::string_view::npos) {
            return at;
        }
        if (code.onBoundaries(text, from + at, word.size())) {
            return from + at;
        }
        from += at + 1;
    }
}

bool occursBeforeNul(std::string_view text, std::string_view word) {
    const std::size_t found = findWhole(text, word);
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
        return findWhole(text, word) != std::string_view::npos;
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
        : reader_(state.startDir, *state.fs),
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

// Reads every note of the plan on as many threads as are worth it and looks for the word.
void readNotes(const RunState& state, const NotePlan& plan, std::string_view word,
               Findings& findings, const SearchProgress& progress) {
    const SearchPool pool(readersFor(state, plan.notes.size()));
    const auto failure =
        pool.run(plan.notes.size(), SearchPool::MakeWorker([&] {
                     return std::make_unique<NoteSearcher>(state, plan, word, findings);
                 }),
                 progress);
    if (failure) {
        std::rethrow_exception(failure->error);  // not a note that failed to load
    }
}

Outcome outcomeOf(const NotePlan& plan, const Findings& findings, int row) {
    const std::int32_t note = plan.rowNote[static_cast<std::size_t>(row)];
    if (note == KeywordHit) {
        return Outcome::Hit;
    }
    return note == NoRow ? Outcome::Miss : findings.outcome[static_cast<std::size_t>(note)];
}

}  // namespace

SearchRows searchCatalogueRows(const RunState& state, const KeyCatalog& catalog,
                               std::string_view word, const SearchProgress& progress) {
    const RowBlocks blocks(catalog.count());
    const NotePlan plan = planNotes(CatalogueRows(catalog), word, blocks);
    Findings findings(plan.notes.size());
    readNotes(state, plan, word, findings, progress);

    // The row-by-row search stops at the first row whose note failed to load.
    SearchRows result;
    int stopRow = catalog.count();
    if (!findings.messages.empty()) {
        std::vector<int> firstFailure(blocks.blocks(), catalog.count());
        blocks.forEach([&](std::size_t block, int begin, int end) {
            for (int row = begin; row < end; ++row) {
                if (outcomeOf(plan, findings, row) == Outcome::Failed) {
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
            if (outcomeOf(plan, findings, row) == Outcome::Hit) {
                hits[block].push_back(row);
            }
        }
    });
    for (const std::vector<int>& some : hits) {
        result.rows.insert(result.rows.end(), some.begin(), some.end());
    }
    return result;
}

RecordSearch searchIndexRecords(const RunState& state, std::string_view records,
                                std::string_view word) {
    const RecordRows rows(records);
    const RowBlocks blocks(rows.count());
    const NotePlan plan = planNotes(rows, word, blocks);
    Findings findings(plan.notes.size());
    readNotes(state, plan, word, findings, {});

    // The hits, and the rows whose notes failed (one of which stops the listing where it
    // sorts), in the order of the file; sorted as the catalogue sorts every record.
    struct Kept {
        int row;
        bool failed;
    };
    std::vector<std::vector<Kept>> kept(blocks.blocks());
    blocks.forEach([&](std::size_t block, int begin, int end) {
        for (int row = begin; row < end; ++row) {
            const Outcome outcome = outcomeOf(plan, findings, row);
            if (outcome != Outcome::Miss) {
                kept[block].push_back({row, outcome == Outcome::Failed});
            }
        }
    });
    std::string arena;
    std::vector<KeyCatalog::RawEntry> entries;
    std::vector<std::int32_t> failedRows;  // ascending
    for (const std::vector<Kept>& some : kept) {
        for (const Kept& k : some) {
            const std::string_view keyword = rows.keyword(k.row);
            entries.push_back({static_cast<std::uint32_t>(arena.size()),
                               static_cast<std::uint32_t>(keyword.size()), rows.noteNumber(k.row),
                               k.row});
            arena += keyword;
            if (k.failed) {
                failedRows.push_back(k.row);
            }
        }
    }
    RecordSearch result;
    result.hits.assignRaw(std::move(arena), std::move(entries));
    result.shown = result.hits.count();
    for (int row = 0; !failedRows.empty() && row < result.hits.count(); ++row) {
        const std::int32_t record = result.hits.position(row);
        if (std::binary_search(failedRows.begin(), failedRows.end(), record)) {
            result.shown = row;
            result.error = findings.messages.at(
                static_cast<std::size_t>(plan.rowNote[static_cast<std::size_t>(record)]));
            break;
        }
    }
    return result;
}

namespace {

// Whether the note's file holds word; a note that cannot be read holds nothing here.
bool unfiledNoteHolds(const RunState& state, std::int32_t note, std::string_view word) {
    try {
        const std::string raw = NoteFile::readRaw(state.notePath(std::to_string(note)), *state.fs);
        return noteContains(raw, word, word.find_first_of("\r\n") != std::string_view::npos);
    } catch (const PlatformError&) {
        return false;
    }
}

std::vector<std::int32_t> holdingWord(const RunState& state, const std::vector<std::int32_t>& notes,
                                      std::string_view word) {
    std::vector<std::int32_t> found;
    if (word.empty()) {
        return found;
    }
    for (const std::int32_t note : notes) {
        if (unfiledNoteHolds(state, note, word)) {
            found.push_back(note);
        }
    }
    return found;
}

}  // namespace

std::string unfiledNoteLabel(std::int32_t note) {
    return "(no keyword) " + NoteFile::fileName(note);
}

std::vector<std::int32_t> noteNumbersInFolder(const std::string& folder) {
    std::vector<std::int32_t> numbers;
    const std::string path = folder.empty() ? "." : folder;
    DIR* dir = path.find('\0') == std::string::npos ? ::opendir(path.c_str()) : nullptr;
    if (dir == nullptr) {
        return numbers;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (const auto number = noteNumberOfFileName(entry->d_name)) {
            numbers.push_back(*number);
        }
    }
    ::closedir(dir);
    return numbers;
}

std::vector<std::int32_t> searchUnfiledNotes(const RunState& state, const KeyCatalog& catalog,
                                             std::string_view word) {
    const std::set<std::int32_t>& notes = catalog.cache().unfiledNotes;
    if (notes.empty() || word.empty()) {
        return {};
    }
    // A keyword may have been added to one of them since, here or by another program.
    const std::vector<std::int32_t> unfiled =
        notesWithoutRows({notes.begin(), notes.end()}, catalog.count(),
                         [&](int row) { return catalog.noteNumber(row); });
    return holdingWord(state, unfiled, word);
}

std::vector<std::int32_t> noteFilesBesideRecords(const RunState& state, std::string_view records,
                                                 std::int64_t counter) {
    const RecordRows rows(records);
    if (counter < 0 || counter > 4 * static_cast<std::int64_t>(rows.count()) + 1024) {
        return noteNumbersInFolder(state.startDir);
    }
    std::vector<char> live(static_cast<std::size_t>(counter) + 1, 0);
    rows.scan(0, rows.count(), [&](int row, std::string_view) {
        const std::int32_t note = rows.noteNumber(row);
        if (note >= 0 && note <= counter) {
            live[static_cast<std::size_t>(note)] = 1;
        }
    });
    std::vector<std::int32_t> onDisk;
    for (std::int64_t note = 0; note <= counter; ++note) {
        const auto n = static_cast<std::int32_t>(note);
        if (live[static_cast<std::size_t>(note)] == 0 &&
            pathExists(*state.fs, state.notePath(std::to_string(n)))) {
            onDisk.push_back(n);
        }
    }
    return onDisk;
}

std::vector<std::int32_t> searchUnfiledNotesOfRecords(const RunState& state,
                                                      std::string_view records,
                                                      std::string_view word,
                                                      std::vector<std::int32_t> onDisk) {
    if (word.empty()) {
        return {};
    }
    const RecordRows rows(records);
    const std::vector<std::int32_t> unfiled =
        notesWithoutRows(std::move(onDisk), rows.count(), [&](int row) {
            const TKeyRecord::View v =
                TKeyRecord::view(reinterpret_cast<const unsigned char*>(records.data()) +
                                 static_cast<std::size_t>(row) * TKeyRecord::Size);
            // A deleted record points to no note.
            return v.isDeleted() ? std::numeric_limits<std::int32_t>::min() : v.noteNumber;
        });
    return holdingWord(state, unfiled, word);
}

SearchResult globalSearch(const RunState& state, const KeyCatalog& catalog, std::string_view word,
                          const SearchProgress& progress) {
    SearchRows found = searchCatalogueRows(state, catalog, word, progress);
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
        return collateLess(a.keyword, b.keyword);
    };
    if (!std::is_sorted(result.rows.begin(), result.rows.end(), less)) {
        std::stable_sort(result.rows.begin(), result.rows.end(), less);
    }
    // After the keywords, so Enter at once still opens the first keyword's note.
    if (!result.error) {
        for (const std::int32_t note : searchUnfiledNotes(state, catalog, word)) {
            result.rows.push_back({unfiledNoteLabel(note), note});
        }
    }
    if (!result.rows.empty()) {
        result.selected = 0;
    }
    return result;
}

}  // namespace korvani
