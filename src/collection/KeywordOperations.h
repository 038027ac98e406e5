#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "collection/RunState.h"
#include "collection/UserDialogs.h"
#include "keywords/KeyCatalog.h"
#include "storage/Errors.h"

namespace korvani {

// The texts the keyword flows show, exactly.
namespace Messages {
inline constexpr const char* NoKeyword = "Hmmmm - but you have not entered a keyword to add.";
inline constexpr const char* KeywordExists = "Sorry, Keyword already exists.";
std::string deleteQuestion(std::string_view keyword);
std::string noteQuestion();  // the 210-character question
extern const char* const MarkerRefused;
extern const char* const IndexReloaded;
// A new note refused because the counter is at the largest number a note can have.
std::string counterAtItsEnd(std::int32_t counter);
// Asked when the trash could not take a note deleted with its keywords; path in system bytes.
std::string trashFailedQuestion(const std::string& path);
// Told when a deletion leaves a note on disk that no keyword points to.
std::string unfiledNote(std::int32_t note);
// Told when a keyword entered was longer than a record holds; kept in the collection's bytes.
std::string keywordCut(std::string_view kept);
}  // namespace Messages

// The largest note counter: the next new note would have no number.
inline constexpr std::int32_t CounterCannotGrow = 2147483647;

// A new note refused because the counter cannot grow further.
class CounterAtItsEnd : public PlatformError {
public:
    explicit CounterAtItsEnd(std::int32_t counter)
        : PlatformError(Messages::counterAtItsEnd(counter)) {}
};

// Another program changed the record or the keyword an action was about to work on. The
// catalogue shows the index as it is by then; the flows below tell the user to try again.
class IndexChanged : public PlatformError {
public:
    IndexChanged() : PlatformError(Messages::IndexReloaded) {}
};

// The number of a new note: the counter in the settings file moved on past any note file
// already there, and stored at once. A counter that cannot grow further throws
// CounterAtItsEnd, and nothing is written.
std::int32_t takeNoteNumber(RunState& state);

// Adds a keyword, cut as its record holds it; an empty note makes a new note (counter first,
// then the record, then the empty note file). Returns the catalogue row of the new entry.
int addKeywordEntry(RunState& state, KeyCatalog& catalog, std::string_view keyword,
                    std::string_view note);
// Marks the row's record deleted and removes the row.
void deleteKeywordEntry(RunState& state, KeyCatalog& catalog, int row);
// Writes the row's keyword and note number into its record, which is expected to hold the
// keyword was (the one before a rename). Returns the row, which moves when the index was
// loaded again on the way.
int rewriteKeywordEntry(RunState& state, KeyCatalog& catalog, int row, std::string_view was);

// Create New from the main window. Returns the new row, or nothing when refused.
std::optional<int> createNote(RunState& state, KeyCatalog& catalog, UserDialogs& dialogs,
                              std::string_view text);
// Adds a keyword to the note numbered note. Returns the new entry's Position.
std::optional<std::int32_t> addKeywordToNote(RunState& state, KeyCatalog& catalog,
                                             UserDialogs& dialogs, std::string_view note,
                                             std::string_view text);
// Delete from the main window, for the selected row (-1: none, which throws ListIndexError).
void deleteKeyword(RunState& state, KeyCatalog& catalog, UserDialogs& dialogs, int selectedRow);
// Deletes the entry at the given Position after asking; true when it was deleted.
bool deleteNoteKeyword(RunState& state, KeyCatalog& catalog, UserDialogs& dialogs,
                       std::int32_t position);
// Rename of the selected row. The dialog may replace the row's keyword in place. Returns the
// row to select afterwards.
int renameKeyword(RunState& state, KeyCatalog& catalog, UserDialogs& dialogs, int selectedRow,
                  const std::function<void(int row)>& showRenameDialog);

}  // namespace korvani
