#include "collection/KeywordOperations.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <string>

#include "collection/StartUp.h"
#include "storage/Errors.h"
#include "storage/NoteFile.h"
#include "storage/Paths.h"
#include "storage/RecordFile.h"
#include "storage/TextEncoding.h"
#include "storage/Windows1252.h"

namespace korvani {

namespace Messages {

std::string deleteQuestion(std::string_view keyword) {
    std::string text = "Are you sure you want to delete \"";
    text += keyword;
    text += "\" ?";
    return text;
}

std::string noteQuestion() {
    return std::string(
               "Do you want to delete the associated note and other associated keywords too?"
               "             ") +
           "  If you select no, the actual information will be saved," +
           " and if other keywords point to that data, they will still work.";
}

std::string counterAtItsEnd(std::int32_t counter) {
    return "The note counter in korvani.ini (filecount=" + std::to_string(counter) +
           ") cannot grow further, so no new note can be made.";
}

const char* const IndexReloaded =
    "The keyword list was changed by another program and has been reloaded. Please try again.";

const char* const MarkerRefused =
    "Sorry, xxxxx cannot be used as a keyword: it marks deleted entries and would be lost the "
    "next time Korvani starts.";

std::string trashFailedQuestion(const std::string& path) {
    return "The note file " + toCollectionText(path) +
           " could not be moved to the trash. Delete it for good? If you select no, the note "
           "and its other keywords are kept.";
}

std::string unfiledNote(std::int32_t note) {
    const std::string name = std::to_string(note) + ".dbs";
    return "No keyword points to the note " + name +
           " now. Global Search still finds it by a word of its text, listed as \"(no keyword) " +
           name + "\"; open it from there and add a keyword to file it again.";
}

std::string keywordCut(std::string_view kept) {
    return "The keyword is longer than the index keeps (" + std::to_string(TKeyRecord::MaxKeyword) +
           " bytes), so it was kept as \"" + std::string(kept) + "\".";
}

}  // namespace Messages

namespace {

// A counter at the top is refused rather than wrapped: the next number would go negative and
// sort before every note there is, and a number used before could come round again.
std::int32_t following(std::int32_t n) {
    if (n == CounterCannotGrow) {
        throw CounterAtItsEnd(n);
    }
    return n + 1;
}

std::int32_t parseNoteNumber(std::string_view note) {
    std::int32_t value = 0;
    const char* end = note.data() + note.size();
    auto [ptr, ec] = std::from_chars(note.data(), end, value);
    if (ec != std::errc() || ptr != end) {
        throw PlatformError("'" + std::string(note) + "' is not a valid integer value");
    }
    return value;
}

bool isMarker(std::string_view keyword) {
    return keyword == TKeyRecord::DeletedMarker;
}

std::string_view asRecorded(std::string_view keyword);

TKeyRecord recordFor(std::int32_t noteNumber, std::string_view keyword) {
    return TKeyRecord{noteNumber, std::string(asRecorded(keyword))};
}

std::string_view asRecorded(std::string_view keyword) {
    return collectionEncoding().cut(keyword, TKeyRecord::MaxKeyword);
}

// Another program wrote the index between the refresh before a change and the change itself.
struct WrittenMeanwhile {};

// Before a change: an index another program wrote is read again, and loaded again when its
// records differ from the catalogue; stillValid then says whether the action's own record or
// keyword is as it was. If not, IndexChanged stops the action (the catalogue is up to date).
void refreshFor(RunState& state, KeyCatalog& catalog, const std::function<bool()>& stillValid) {
    if (refreshCatalogue(state, catalog) == IndexRefresh::Reloaded && !stillValid()) {
        throw IndexChanged();
    }
}

// Writes rec at the record place() gives (-1: appended) and returns where it went. The index
// is brought up to date first (refreshFor); when another program writes it in the moment
// between, that is done again, a few times at most.
std::int64_t writeIndexRecord(RunState& state, KeyCatalog& catalog, const TKeyRecord& rec,
                              const std::function<bool()>& stillValid,
                              const std::function<std::int64_t()>& place) {
    constexpr int Attempts = 4;
    const auto unchanged = [&catalog](const FileStamp& now) {
        if (now != catalog.cache().stamp) {
            throw WrittenMeanwhile();
        }
    };
    for (int attempt = 1;; ++attempt) {
        refreshFor(state, catalog, stillValid);
        try {
            const RecordWritten written =
                writeRecordAt(*state.fs, state.indexPath(), place(), rec, unchanged);
            catalog.cache().stamp = written.stamp;
            return written.position;
        } catch (const WrittenMeanwhile&) {
            if (attempt == Attempts) {
                refreshCatalogue(state, catalog);
                throw IndexChanged();
            }
        }
    }
}

// The row whose record is at position, as long as it holds the keyword and note expected of
// it; -1 once another program changed or removed that record.
int rowHolding(const KeyCatalog& catalog, std::int32_t position, std::string_view keyword,
               std::int32_t note) {
    const int row = catalog.rowOfPosition(position);
    return row >= 0 && catalog.noteNumber(row) == note &&
                   asRecorded(catalog.keyword(row)) == asRecorded(keyword)
               ? row
               : -1;
}

// The flows' answer to a change elsewhere that touched their own record: the catalogue shows
// the index as it is now, and the user is asked to try again.
void tellReloaded(UserDialogs& dialogs) {
    dialogs.tell(MessageKind::Information, Messages::IndexReloaded);
}

// What the list shows is what the next start lists, so the user hears of the cut at once.
void tellIfCut(UserDialogs& dialogs, std::string_view typed, std::string_view kept) {
    if (kept.size() != typed.size()) {
        dialogs.tell(MessageKind::Information, Messages::keywordCut(kept));
    }
}

// The refusals Create New and adding a keyword share; true when the keyword may be added.
bool acceptableNewKeyword(const KeyCatalog& catalog, UserDialogs& dialogs, std::string_view text) {
    if (isMarker(text)) {
        dialogs.tell(MessageKind::Information, Messages::MarkerRefused);
        return false;
    }
    if (catalog.containsExact(text)) {
        dialogs.tell(MessageKind::Information, Messages::KeywordExists);
        return false;
    }
    return true;
}

}  // namespace

std::int32_t takeNoteNumber(RunState& state) {
    if (!state.settings) {
        // Start-up stopped before it opened the settings file: no counter to draw from.
        throw ProfileFile::writeRefused(state.settingsPath());
    }
    std::int32_t n = following(state.settings->readInteger("defaults", "filecount", -1));
    // A counter behind the note files (a recreated settings file) must not empty a note.
    while (pathExists(*state.fs, state.notePath(std::to_string(n)))) {
        n = following(n);
    }
    state.settings->writeInteger("defaults", "filecount", n);
    return n;
}

int addKeywordEntry(RunState& state, KeyCatalog& catalog, std::string_view typed,
                    std::string_view note) {
    const std::string_view keyword = asRecorded(typed);
    const bool isNew = note.empty();
    std::int32_t n = 0;
    // Another program may have added the same keyword meanwhile.
    const auto stillAbsent = [&] { return !catalog.containsExact(keyword); };
    if (isNew) {
        // Checked before the counter moves, so a refused change leaves every file as it was.
        refreshFor(state, catalog, stillAbsent);
        RecordFile(*state.fs).openExisting(state.indexPath());
        n = takeNoteNumber(state);
    } else {
        n = parseNoteNumber(note);
    }

    // The free slot, or appended; a reload finds the free slot afresh.
    const std::int64_t position =
        writeIndexRecord(state, catalog, recordFor(n, keyword), stillAbsent,
                         [&] { return catalog.cache().freeSlot; });
    if (position == catalog.cache().freeSlot) {
        catalog.cache().freeSlot = -1;
    }
    const auto at = static_cast<std::int32_t>(position);
    const int row = catalog.insertSorted(keyword, n, at);
    catalog.cache().unfiledNotes.erase(n);
    if (isNew) {
        NoteFile::createEmpty(state.notePath(std::to_string(n)), *state.fs);
    }
    return row;
}

void deleteKeywordEntry(RunState& state, KeyCatalog& catalog, int row) {
    const std::int32_t position = catalog.position(row);
    const std::int32_t note = catalog.noteNumber(row);
    const std::string keyword(catalog.keyword(row));
    const std::uint64_t generation = catalog.generation();
    const auto rowNow = [&] {
        return catalog.generation() == generation ? row
                                                  : rowHolding(catalog, position, keyword, note);
    };
    writeIndexRecord(
        state, catalog, TKeyRecord::deleted(), [&] { return rowNow() >= 0; },
        [&] { return position; });
    catalog.cache().freeSlot = position;
    catalog.cache().keptRows.erase(position);
    catalog.remove(rowNow());
}

int rewriteKeywordEntry(RunState& state, KeyCatalog& catalog, int row, std::string_view was) {
    const std::int32_t position = catalog.position(row);
    const std::int32_t note = catalog.noteNumber(row);
    const std::string text(catalog.keyword(row));
    const std::uint64_t generation = catalog.generation();
    // Once the catalogue was loaded again, the row shows what its record holds: the old text.
    const auto rowNow = [&] {
        return catalog.generation() == generation ? row : rowHolding(catalog, position, was, note);
    };
    writeIndexRecord(
        state, catalog, recordFor(note, text), [&] { return rowNow() >= 0; },
        [&] { return position; });
    const int now = rowNow();
    if (catalog.keyword(now) != text) {
        catalog.replaceKeyword(now, text);
    }
    return now;
}

std::optional<int> createNote(RunState& state, KeyCatalog& catalog, UserDialogs& dialogs,
                              std::string_view text) {
    if (text.empty()) {
        dialogs.tell(MessageKind::Error, Messages::NoKeyword);
        return std::nullopt;
    }
    const std::string_view kept = asRecorded(text);
    if (!acceptableNewKeyword(catalog, dialogs, kept)) {
        return std::nullopt;
    }
    try {
        const int row = addKeywordEntry(state, catalog, kept, "");
        tellIfCut(dialogs, text, kept);
        return row;
    } catch (const IndexChanged&) {
        tellReloaded(dialogs);
        return std::nullopt;
    }
}

std::optional<std::int32_t> addKeywordToNote(RunState& state, KeyCatalog& catalog,
                                             UserDialogs& dialogs, std::string_view note,
                                             std::string_view text) {
    const std::string_view kept = asRecorded(text);
    if (text.empty() || !acceptableNewKeyword(catalog, dialogs, kept)) {
        return std::nullopt;
    }
    try {
        const int row = addKeywordEntry(state, catalog, kept, note);
        tellIfCut(dialogs, text, kept);
        return catalog.position(row);
    } catch (const IndexChanged&) {
        tellReloaded(dialogs);
        return std::nullopt;
    }
}

namespace {

// True when the deletion left the note on disk with no keyword; the searches then list it.
bool leftUnfiled(RunState& state, KeyCatalog& catalog, std::int32_t note) {
    for (int row = 0; row < catalog.count(); ++row) {
        if (catalog.noteNumber(row) == note) {
            return false;
        }
    }
    if (!pathExists(*state.fs, state.notePath(std::to_string(note)))) {
        return false;
    }
    catalog.cache().unfiledNotes.insert(note);
    return true;
}

// Said once, with where the note can be found.
void tellIfUnfiled(RunState& state, KeyCatalog& catalog, UserDialogs& dialogs, std::int32_t note) {
    if (leftUnfiled(state, catalog, note)) {
        dialogs.tell(MessageKind::Information, Messages::unfiledNote(note));
    }
}

// The note goes to the trash; where it cannot, only a Yes deletes it for good. False when the
// note stays.
bool discardNote(RunState& state, UserDialogs& dialogs, std::int32_t note) {
    const std::string path = state.notePath(std::to_string(note));
    struct stat st {};
    if (state.fs->lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        return true;  // nothing on disk to keep
    }
    if (state.trash != nullptr && state.trash->moveToTrash(path)) {
        return true;
    }
    if (!dialogs.ask(MessageKind::Warning, Messages::trashFailedQuestion(path),
                     {.byDefault = DefaultAnswer::No})) {
        return false;
    }
    NoteFile::remove(path, *state.fs);
    return true;
}

void deleteFromMainWindow(RunState& state, KeyCatalog& catalog, UserDialogs& dialogs,
                          int selectedRow) {
    const std::string keyword(catalog.keyword(selectedRow));
    if (!dialogs.ask(MessageKind::Information, Messages::deleteQuestion(keyword))) {
        return;
    }
    const std::int32_t note = catalog.noteNumber(selectedRow);
    deleteKeywordEntry(state, catalog, selectedRow);

    // Enter, Enter must not cost the note and all its keywords.
    if (!dialogs.ask(MessageKind::Information, Messages::noteQuestion(),
                     {.byDefault = DefaultAnswer::No}) ||
        !discardNote(state, dialogs, note)) {
        tellIfUnfiled(state, catalog, dialogs, note);
        return;
    }
    int row = 0;
    while (row < catalog.count()) {
        if (catalog.noteNumber(row) == note) {
            const std::uint64_t generation = catalog.generation();
            deleteKeywordEntry(state, catalog, row);  // the next entry moves up into this row
            if (catalog.generation() != generation) {
                row = 0;  // loaded again on the way: the rows are new
            }
        } else {
            ++row;
        }
    }
}

}  // namespace

void deleteKeyword(RunState& state, KeyCatalog& catalog, UserDialogs& dialogs, int selectedRow) {
    try {
        deleteFromMainWindow(state, catalog, dialogs, selectedRow);
    } catch (const IndexChanged&) {
        tellReloaded(dialogs);
    }
}

bool deleteNoteKeyword(RunState& state, KeyCatalog& catalog, UserDialogs& dialogs,
                       std::int32_t position) {
    const int row = catalog.rowOfPosition(position);
    if (row < 0) {
        throw ListIndexError();
    }
    const std::string keyword(catalog.keyword(row));
    if (!dialogs.ask(MessageKind::Information, Messages::deleteQuestion(keyword))) {
        return false;
    }
    try {
        const std::int32_t note = catalog.noteNumber(row);
        deleteKeywordEntry(state, catalog, row);
        leftUnfiled(state, catalog, note);  // its window is open on it: no need to say so
        return true;
    } catch (const IndexChanged&) {
        tellReloaded(dialogs);
        return false;
    }
}

int renameKeyword(RunState& state, KeyCatalog& catalog, UserDialogs& dialogs, int selectedRow,
                  const std::function<void(int row)>& showRenameDialog) {
    const std::string old(catalog.keyword(selectedRow));
    const std::int32_t position = catalog.position(selectedRow);
    showRenameDialog(selectedRow);
    const std::string typed(catalog.keyword(selectedRow));
    const std::string now(asRecorded(typed));
    if (isMarker(now)) {
        catalog.replaceKeyword(selectedRow, old);
        dialogs.tell(MessageKind::Information, Messages::MarkerRefused);
        return selectedRow;
    }
    if (now != typed) {
        catalog.replaceKeyword(selectedRow, now);
    }
    if (now == old) {
        tellIfCut(dialogs, typed, now);
        return selectedRow;
    }
    try {
        const int row = rewriteKeywordEntry(state, catalog, selectedRow, old);
        auto& keptRows = catalog.cache().keptRows;
        const auto kept = keptRows.find(position);
        const std::string sortedAs = kept != keptRows.end() ? kept->second.sortedAs : old;
        keptRows[position] = {sortedAs, now};
        tellIfCut(dialogs, typed, now);
        return row;
    } catch (const IndexChanged&) {
        tellReloaded(dialogs);
        for (int row = 0; row < catalog.count(); ++row) {
            if (catalog.keyword(row) == old) {
                return row;
            }
        }
        return -1;
    } catch (const PlatformError&) {
        // Not written: the list keeps showing what the index holds.
        const int row = catalog.rowOfPosition(position);
        if (row >= 0 && catalog.keyword(row) == now) {
            catalog.replaceKeyword(row, old);
        }
        throw;
    }
}

}  // namespace korvani
