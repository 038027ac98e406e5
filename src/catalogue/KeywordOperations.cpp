#include "catalogue/KeywordOperations.h"

#include <charconv>
#include <string>

#include "catalogue/StartUp.h"
#include "storage/Errors.h"
#include "storage/NoteFile.h"
#include "storage/Paths.h"
#include "storage/RecordFile.h"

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

const char* const IndexReloaded =
    "The keyword list was changed by another program and has been reloaded. Please try again.";

const char* const MarkerRefused =
    "Sorry, xxxxx cannot be used as a keyword: it marks deleted entries and would be lost the "
    "next time Korvani starts.";

}  // namespace Messages

namespace {

// The counter wraps instead of overflowing; a note number is only a file name.
std::int32_t following(std::int32_t n) {
    // Unsigned addition makes the wrap well defined: 2147483647 is followed by -2147483648, and -1
    // by 0.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(n) + 1u);
}

std::int32_t parseNoteNumber(std::string_view note) {
    std::int32_t value = 0;
    const char* end = note.data() + note.size();
    auto [ptr, ec] = std::from_chars(note.data(), end, value);
    // Both tests are needed: "12a" parses as 12 without an error but stops short of the end, while
    // empty text or a number too large for 32 bits sets the error code.
    if (ec != std::errc() || ptr != end) {
        throw PlatformError("'" + std::string(note) + "' is not a valid integer value");
    }
    return value;
}

bool isMarker(std::string_view keyword) {
    return keyword == TKeyRecord::DeletedMarker;
}

// Cuts only the record's copy of the keyword; the catalogue row keeps the full text until the
// index is loaded again.
TKeyRecord recordFor(std::int32_t noteNumber, std::string_view keyword) {
    return TKeyRecord{noteNumber, std::string(keyword.substr(0, TKeyRecord::MaxKeyword))};
}

// Opens the index for a change, refusing a file that is not the one last read or written:
// another program changed it, and writing now could clash with its records.
void openUnchangedIndex(RunState& state, RecordFile& file) {
    file.openExisting(state.indexPath());
    if (file.stamp() != state.IndexStamp) {
        file.close();
        throw IndexChanged();
    }
}

// Writes one record at position, or at the end when position is -1. Returns the position.
std::int64_t writeIndexRecord(RunState& state, std::int64_t position, const TKeyRecord& rec) {
    RecordFile file(*state.fs);
    openUnchangedIndex(state, file);
    if (position < 0) {
        // The record count is also the position just past the last record, so a file holding 10
        // records gets the new one at position 10.
        position = file.sizeInRecords();
    }
    file.seek(position);
    file.write(rec);
    // Taken after the write, so that the next open does not mistake this program's own change for
    // another program's.
    state.IndexStamp = file.stamp();
    file.close();
    return position;
}

// The flows' answer to a changed index: load it again and say so. The window keeps its
// selection by keyword across the reload.
void reloadChangedIndex(RunState& state, KeyCatalog& catalog, UserDialogs& dialogs) {
    // Rows and positions obtained before this call may no longer name the same entries, so callers
    // give up or search again afterwards.
    ReloadCatalogue(state, catalog);
    dialogs.tell(MessageKind::Information, Messages::IndexReloaded);
}

// The refusals Create New and adding a keyword share; true when the keyword may be added.
bool acceptableNewKeyword(const KeyCatalog& catalog, UserDialogs& dialogs, std::string_view text) {
    if (isMarker(text)) {
        dialogs.tell(MessageKind::Information, Messages::MarkerRefused);
        return false;
    }
    // The match is exact, so keywords that differ only in case can exist side by side.
    if (catalog.containsExact(text)) {
        dialogs.tell(MessageKind::Information, Messages::KeywordExists);
        return false;
    }
    return true;
}

}  // namespace

int AddKeywordEntry(RunState& state, KeyCatalog& catalog, std::string_view keyword,
                    std::string_view note) {
    const bool isNew = note.empty();
    std::int32_t n = 0;
    if (isNew) {
        // Checked before the counter moves, so a refused change leaves every file as it was.
        RecordFile check(*state.fs);
        openUnchangedIndex(state, check);
        check.close();
        if (!state.Settings) {
            // Start-up stopped before it opened the settings file: no counter to draw from.
            throw ProfileFile::writeRefused(state.settingsPath());
        }
        // With no stored counter the default of -1 makes the first note number 0.
        n = following(state.Settings->readInteger("defaults", "filecount", -1));
        // A counter behind the note files (a recreated settings file) must not empty a note.
        while (pathExists(*state.fs, state.notePath(std::to_string(n)))) {
            n = following(n);
        }
        // Stores the number actually taken, past any skipped ones: with 7 stored and a file for
        // note 8 present, 9 is used and saved.
        state.Settings->writeInteger("defaults", "filecount", n);
    } else {
        n = parseNoteNumber(note);
    }

    std::int64_t position = -1;  // appended
    if (state.FreeSlot != -1) {
        position = state.FreeSlot;
        state.FreeSlot = -1;
    }

    // A failure here throws before the catalogue is touched. On success the -1 of an append has
    // become the real position, which the row needs for later rewrites and deletion.
    position = writeIndexRecord(state, position, recordFor(n, keyword));
    const int row = catalog.insertSorted(keyword, n, static_cast<std::int32_t>(position));
    if (isNew) {
        NoteFile::createEmpty(state.notePath(std::to_string(n)), *state.fs);
    }
    return row;
}

void DeleteKeywordEntry(RunState& state, KeyCatalog& catalog, int row) {
    const std::int32_t position = catalog.position(row);
    writeIndexRecord(state, position, TKeyRecord::deleted());
    // One position is remembered at a time, so a later deletion replaces an earlier one; the next
    // added keyword reuses this record instead of lengthening the file.
    state.FreeSlot = position;
    catalog.remove(row);
}

void RewriteKeywordEntry(RunState& state, KeyCatalog& catalog, int row) {
    writeIndexRecord(state, catalog.position(row),
                     recordFor(catalog.noteNumber(row), catalog.keyword(row)));
}

std::optional<int> CreateNewClick(RunState& state, KeyCatalog& catalog, UserDialogs& dialogs,
                                  std::string_view text) {
    if (text.empty()) {
        dialogs.tell(MessageKind::Error, Messages::NoKeyword);
        return std::nullopt;
    }
    if (!acceptableNewKeyword(catalog, dialogs, text)) {
        return std::nullopt;
    }
    try {
        // The empty note argument is what asks for a new note number and an empty note file.
        return AddKeywordEntry(state, catalog, text, "");
    } catch (const IndexChanged&) {
        reloadChangedIndex(state, catalog, dialogs);
        return std::nullopt;
    }
}

std::optional<std::int32_t> AddKeywordToNote(RunState& state, KeyCatalog& catalog,
                                             UserDialogs& dialogs, std::string_view text) {
    if (text.empty() || !acceptableNewKeyword(catalog, dialogs, text)) {
        return std::nullopt;
    }
    try {
        const int row = AddKeywordEntry(state, catalog, text, state.CurrentNote);
        // Returns the position because a row number shifts whenever an entry is inserted or
        // removed above it.
        return catalog.position(row);
    } catch (const IndexChanged&) {
        reloadChangedIndex(state, catalog, dialogs);
        return std::nullopt;
    }
}

namespace {

void deleteFromMainWindow(RunState& state, KeyCatalog& catalog, UserDialogs& dialogs,
                          int selectedRow) {
    const std::string keyword(catalog.keyword(selectedRow));
    if (!dialogs.ask(MessageKind::Information, Messages::deleteQuestion(keyword))) {
        return;
    }
    const std::int32_t note = catalog.noteNumber(selectedRow);
    DeleteKeywordEntry(state, catalog, selectedRow);

    // Enter, Enter must not cost the note and all its keywords.
    if (!dialogs.ask(MessageKind::Information, Messages::noteQuestion(),
                     {.byDefault = DefaultAnswer::No})) {
        return;
    }
    NoteFile::remove(state.notePath(std::to_string(note)), *state.fs);
    int row = 0;
    while (row < catalog.count()) {
        if (catalog.noteNumber(row) == note) {
            DeleteKeywordEntry(state, catalog, row);  // the next entry moves up into this row
        } else {
            ++row;
        }
    }
}

}  // namespace

void DelKeyClick(RunState& state, KeyCatalog& catalog, UserDialogs& dialogs, int selectedRow) {
    try {
        deleteFromMainWindow(state, catalog, dialogs, selectedRow);
    } catch (const IndexChanged&) {
        reloadChangedIndex(state, catalog, dialogs);
    }
}

bool DeleteNoteKeyword(RunState& state, KeyCatalog& catalog, UserDialogs& dialogs,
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
        DeleteKeywordEntry(state, catalog, row);
        return true;
    } catch (const IndexChanged&) {
        reloadChangedIndex(state, catalog, dialogs);
        // False tells the caller that its entry was not deleted, although the reload may have
        // changed the whole catalogue.
        return false;
    }
}

int RenameKeyClick(RunState& state, KeyCatalog& catalog, UserDialogs& dialogs, int selectedRow,
                   const std::function<void(int row)>& showRenameDialog) {
    // A copy is needed because the dialog may replace the keyword, which can move the arena that a
    // view would point into.
    const std::string old(catalog.keyword(selectedRow));
    showRenameDialog(selectedRow);
    const std::string_view now = catalog.keyword(selectedRow);
    if (isMarker(now)) {
        // Nothing has been written to the index yet, so putting the old text back in the catalogue
        // undoes the rename completely.
        catalog.replaceKeyword(selectedRow, old);
        dialogs.tell(MessageKind::Information, Messages::MarkerRefused);
    } else if (now != old) {
        try {
            RewriteKeywordEntry(state, catalog, selectedRow);
        } catch (const IndexChanged&) {
            reloadChangedIndex(state, catalog, dialogs);
            // The new name never reached the file, so the entry is looked up by its old keyword;
            // -1 means the reloaded index no longer has it.
            for (int row = 0; row < catalog.count(); ++row) {
                if (catalog.keyword(row) == old) {
                    return row;
                }
            }
            return -1;
        }
    }
    return selectedRow;
}

}  // namespace korvani
