#include "catalogue/GlobalSearch.h"

#include <string.h>

#include <algorithm>
#include <exception>
#include <unordered_map>

#include "catalogue/Collation.h"
#include "catalogue/KeywordScan.h"
#include "catalogue/SearchPool.h"
#include "catalogue/TypeAhead.h"
#include "storage/Errors.h"
#include "storage/NoteFile.h"

namespace korvani {

namespace {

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

    KeywordScan scan(catalog, 0, count);
    for (int row = 0; row < count; ++row) {
        if (beginsWith(scan.keyword(row), word)) {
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

// How many threads may read notes: the file layer says whether it can be called from several.
unsigned readersFor(const RunState& state, std::size_t notes) {
    return state.fs->threadSafe() ? SearchPool::workersFor(notes) : 1;
}

}  // namespace

SearchResult GlobalSearch(const RunState& state, const KeyCatalog& catalog, std::string_view word,
                          const SearchProgress& progress) {
    const NotePlan plan = planNotes(catalog, word);
    const bool normalizeFirst = word.find_first_of("\r\n") != std::string_view::npos;
    std::vector<Outcome> outcome(plan.notes.size(), Outcome::Miss);  // one writer per slot

    const SearchPool pool(readersFor(state, plan.notes.size()));
    const auto failure = pool.run(
        plan.notes.size(),
        [&](std::size_t j) {
            const std::string path = state.notePath(std::to_string(plan.notes[j]));
            const std::string raw = NoteFile::readRaw(path, *state.fs);
            outcome[j] = noteContains(raw, word, normalizeFirst) ? Outcome::Hit : Outcome::Miss;
        },
        progress);

    SearchResult result;
    int stopRow = catalog.count();
    if (failure) {
        try {
            std::rethrow_exception(failure->error);
        } catch (const PlatformError& e) {
            result.error = e.what();
        }
        stopRow = plan.firstRow[failure->task];
    }

    for (int row = 0; row < stopRow; ++row) {
        const std::int32_t note = plan.rowNote[static_cast<std::size_t>(row)];
        if (note < 0 || outcome[static_cast<std::size_t>(note)] == Outcome::Hit) {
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

}  // namespace korvani
