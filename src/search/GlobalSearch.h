#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collection/RunState.h"
#include "keywords/KeyCatalog.h"

namespace korvani {

struct SearchHit {
    std::string keyword;
    std::int32_t noteNumber;

    friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

struct SearchResult {
    std::vector<SearchHit> rows;       // in the results list's sorted order
    int selected = -1;                 // 0 when there is a hit
    std::optional<std::string> error;  // the load message that stopped the search
};

// Called on the calling thread as the search goes (first after a few notes, then every few
// tens of milliseconds) with the notes checked so far and the notes to check, so a window can
// repaint during a long search. An exception thrown from it abandons the search.
using SearchProgress = std::function<void(std::size_t done, std::size_t total)>;

// The rows globalSearch lists, in catalogue order, and the message that stopped it.
struct SearchRows {
    std::vector<int> rows;
    std::optional<std::string> error;
};
SearchRows searchCatalogueRows(const RunState& state, const KeyCatalog& catalog,
                               std::string_view word, const SearchProgress& progress = {});

// The same search over an index's records as they lie in the file (whole records only), for a
// caller that needs the hits alone: no catalogue of every keyword is built or sorted. hits holds
// the rows globalSearch would list and, where a note failed to load, the rows from the one that
// stops the search on, all in the catalogue's order; shown counts the rows before that one (all
// of them when no note failed), and error holds its load's message.
struct RecordSearch {
    KeyCatalog hits;
    int shown = 0;
    std::optional<std::string> error;
};
RecordSearch searchIndexRecords(const RunState& state, std::string_view records,
                                std::string_view word);

// The row a note no keyword points to is listed under: "(no keyword) 3.dbs".
std::string unfiledNoteLabel(std::int32_t note);

// The notes among the catalogue's unfiled notes that still have no keyword and whose text holds
// word, in ascending order. One that cannot be read is passed by: these notes come as an extra.
std::vector<std::int32_t> searchUnfiledNotes(const RunState& state, const KeyCatalog& catalog,
                                             std::string_view word);

// The numbers of the note files in folder ("." when empty); none when it cannot be listed.
std::vector<std::int32_t> noteNumbersInFolder(const std::string& folder);

// The note files of the start folder no live record of records points to, as far as a look
// at each number up to the counter (the last note made) finds them; the folder is listed only
// when the counter is missing or far beyond the records, as a listing takes longer than the
// search itself in a folder of many notes.
std::vector<std::int32_t> noteFilesBesideRecords(const RunState& state, std::string_view records,
                                                 std::int64_t counter);

// The same for an index's records as they lie in the file, of the notes onDisk (the start
// folder's, from noteNumbersInFolder) no live record points to.
std::vector<std::int32_t> searchUnfiledNotesOfRecords(const RunState& state,
                                                      std::string_view records,
                                                      std::string_view word,
                                                      std::vector<std::int32_t> onDisk);

// Every keyword that begins with word or whose note contains it, then, when no note stopped the
// search, the notes no keyword points to whose text holds word (under unfiledNoteLabel). A note
// that cannot be loaded stops the search there: the hits of earlier rows stay and error holds the
// load's message. Notes are read on several threads when the run's file layer allows it.
SearchResult globalSearch(const RunState& state, const KeyCatalog& catalog, std::string_view word,
                          const SearchProgress& progress = {});

}  // namespace korvani
