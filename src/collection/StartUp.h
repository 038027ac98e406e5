#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "collection/RunState.h"
#include "keywords/KeyCatalog.h"
#include "storage/Errors.h"
#include "storage/MappedBytes.h"
#include "storage/RecordFile.h"

namespace korvani {

class StaleTemporarySweep;

inline constexpr const char* IntroKeyword = "Double click here for an intro";

// The introduction note written at first start, CR LF lines.
const std::string& introductionText();

// Neither the start folder nor the folder datadir names holds an index, and the latter is no
// folder to make one in: what() names both and says what to do, in code-page text.
class NoIndexError : public PlatformError {
public:
    explicit NoIndexError(const RunState& state);
};

// The same, in the system's characters, for a terminal: where the index was looked for and
// what to do.
std::string noIndexAdvice(const RunState& state);

// Provisions a first start and loads the index into catalog. Returns the row to select (0, or
// -1 for an empty catalogue). A failure throws with the user's message; whatever was loaded
// before it stays in the catalogue.
int startUp(RunState& state, KeyCatalog& catalog);

// For when another program may have written the index. Unchanged: its stamp is the one last
// read or written here. Touched: the stamp differs but the records hold what the catalogue
// holds, so only the stamp is taken. Reloaded: they differ, and the catalogue was loaded again
// as start-up loads it (free slot, stamp), rows renamed here keeping their places. Never
// creates the index: a missing one is "File not found", and the catalogue stays as it was.
enum class IndexRefresh { Unchanged, Touched, Reloaded };
IndexRefresh refreshCatalogue(RunState& state, KeyCatalog& catalog);

// Loads the collection in the current folder for reading only: nothing is provisioned, created
// or written, and no settings file means the data folder is this one, as a first start would
// have it. Returns false, loading nothing, when there is no index; other failures throw.
bool loadForReading(RunState& state, KeyCatalog& catalog);

// The index as a search that needs no catalogue reads it: mapped from the file where the run's
// file layer is the system's own (see MappedBytes for what a process that maps must be ready
// for), else read into memory.
struct SearchableIndex {
    MappedBytes mapped;
    RawBytes read;
    // The whole records, as the file holds them.
    std::string_view records() const;
};

// The same reading of the settings and the index as loadForReading, for such a search. sized
// hears the number of records once the file's size is known, before they are read. False when
// there is no index; a part record at its end, like every other failure, throws.
bool readIndexForSearch(RunState& state, SearchableIndex& index,
                        const std::function<void(std::size_t records)>& sized = {});

// True when the index on disk is no longer the one last read or written here.
bool indexChangedOnDisk(const RunState& state, const KeyCatalog& catalog);

// A save killed half-way leaves its temporary file beside the note or the settings file; this
// removes those of this user a day old from the start folder, a few entries per step, since a
// folder of many notes takes a while to read. For a run that holds the collection's lock;
// nothing of it is part of start-up. Quiet: what cannot be read or removed stays.
// Adds to the catalogue's unfiled notes the notes of onDisk (numbers of note files in the start
// folder) no catalogue row points to.
void recordUnfiledNotes(KeyCatalog& catalog, const std::vector<std::int32_t>& onDisk);

class LeftoverSweep {
public:
    explicit LeftoverSweep(const RunState& state);
    ~LeftoverSweep();
    LeftoverSweep(const LeftoverSweep&) = delete;
    LeftoverSweep& operator=(const LeftoverSweep&) = delete;

    // Reads up to maxEntries more of the folder's entries; true once it has read them all.
    bool step(std::size_t maxEntries);
    // The numbers of the note files read so far.
    const std::vector<std::int32_t>& notesOnDisk() const { return notesOnDisk_; }

private:
    std::unique_ptr<StaleTemporarySweep> sweep_;
    std::vector<std::int32_t> notesOnDisk_;
};

}  // namespace korvani
