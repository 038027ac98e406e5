#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collection/RunState.h"
#include "collection/UserDialogs.h"
#include "keywords/KeyCatalog.h"
#include "storage/Errors.h"
#include "storage/FileStamp.h"

namespace korvani {

// A note's unsaved text, kept outside the collection so that a kill, a logout or a power cut
// loses nothing typed. One file per note, in the user's private state folder, named after the
// collection folder's device and inode (so every path to the folder meets it) and the note
// number. A note may have more than one: a copy nobody has answered for yet is never written
// over, the window's own goes beside it.
struct RecoveryCopy {
    std::string collection;      // the collection folder's path when the copy was kept
    std::string note;            // the note number, as its file is named
    FileStamp stamp;             // the note file as the window opened or last saved it
    std::string text;            // the editor's text, in the note's own bytes
    bool savingInPlace = false;  // text is being written into the note file itself
    std::string file;            // where the copy lies (filled in by reading)
    // The note file's bytes the stamp stands for; unknown in a copy an earlier version kept.
    std::optional<std::string> base = std::nullopt;
    // When the stamp's file was made, in nanoseconds, where the file system tells: an inode
    // number freed and given to a new file is then not taken for the old file.
    std::optional<long long> born = std::nullopt;
    // The keyword the note was opened by, when known: the offer names the note by it.
    std::string keyword = {};
};

namespace Recovery {

// When the file at path was made, in nanoseconds, if it is the file of stamp and the file
// system tells.
std::optional<long long> bornOf(const std::string& path, const FileStamp& stamp);

// $XDG_STATE_HOME/korvani/recovery, else ~/.local/state/korvani/recovery; empty when neither
// names an absolute folder.
std::string defaultFolder();

// The collection folder's identity as copies are named: device and inode, with the path it
// was reached by for telling. Throws InOutError when the folder cannot be looked at.
struct Collection {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
};
Collection identify(const std::string& dir);
// The collection of a run: from the folder's open descriptor where the run holds one, so a
// folder renamed meanwhile is still itself, else from its start folder.
Collection identify(const RunState& state);

// Where the copy of note in collection lies in folder.
std::string copyPath(const std::string& folder, const Collection& collection,
                     std::string_view note);
// Where a window that holds no copy of note yet writes its first: copyPath, or when a copy
// lies there already (one the user has not answered for), the first free name beside it.
std::string freeCopyPath(const std::string& folder, const Collection& collection,
                         std::string_view note);
// Whether file is a name this version writes a copy of note in collection under.
bool isCopyName(const std::string& folder, const Collection& collection, std::string_view note,
                const std::string& file);

// Writes the copy as saves are written (temporary file, flushed, renamed, folder flushed),
// creating folder (0700) where missing; the file is 0600. At file when given (one of
// isCopyName's), else at copyPath. Throws InOutError.
void write(const std::string& folder, const Collection& collection, const RecoveryCopy& copy,
           const std::string& file = {});

// Reads one copy; throws InOutError when it cannot be read or is not a copy.
RecoveryCopy read(const std::string& file);

// Every readable copy of collection in folder (of note alone, when given), in no order; none
// when there is no folder. The
// temporary files a kill left among them are removed. Only a folder of this user that nobody
// else may write is read, and in it only regular files of this user: another folder throws
// RefusedFolder, and nothing of it is read.
std::vector<RecoveryCopy> copiesOf(const std::string& folder, const Collection& collection,
                                   std::optional<std::string_view> note = std::nullopt);

class RefusedFolder : public PlatformError {
public:
    explicit RefusedFolder(const std::string& folder);
};
// Says once per run, on standard error and in a box, that the folder was not read.
void tellRefusedOnce(const RefusedFolder& refused, UserDialogs& dialogs);

// Whether the note file the copy names is still the one it was kept against: the same file
// (device and inode), or the bytes it was kept against; a note that was not there and still
// is not. A copy that fails this may be of another collection that had this folder's identity
// before, or its note was replaced: it is offered as text to keep, never put into this note.
bool stillItsNote(const RecoveryCopy& copy, RunState& state);
std::string unmatchedQuestion(const RecoveryCopy& copy);
// Keeps the copy's text as a new note of its own, filed under a keyword of the day, and
// removes the copy; returns the keyword. Throws on failure, the copy then kept.
std::string keepAsNewNote(const RecoveryCopy& copy, RunState& state, KeyCatalog& catalog,
                          int* row = nullptr);

// Removes a copy; one already gone is no failure. Throws InOutError.
void remove(const std::string& file);

// What a copy is offered back as, quoted: the keyword the note was opened by while it still
// points to the note, else every keyword that does (filed under "Müller" and "phone"), or
// "note 12" when none does any more.
std::string noteName(const KeyCatalog& catalog, const RecoveryCopy& copy);
// The copies in the order they are offered: by the catalogue row of their first keyword, those
// without a keyword last, by number.
void sortForOffer(std::vector<RecoveryCopy>& copies, const KeyCatalog& catalog);
std::string offerQuestion(std::string_view name);
// What opening a note asks first when a copy of it is still unanswered (Cancel at an offer).
std::string keptOnOpeningQuestion(std::string_view name);
// What No at that question says.
std::string letGoMessage(std::string_view name);

// What a save in place a crash interrupted is offered as when the note changed since.
std::string overtakenQuestion(std::string_view name);

// Whether the note file holds only what the interrupted save in place of the copy could have
// left: the same file, with the bytes it was kept against, the copy's text, or the one written
// over a first part of the other (and the room taken for it).
bool onlyTheInterruptedSave(const RecoveryCopy& copy, RunState& state);

struct InterruptedSaves {
    std::vector<RecoveryCopy> others;     // copies of unsaved changes, to offer
    std::vector<RecoveryCopy> overtaken;  // saves another program's text overtook, to offer
};
// Finishes, from their copies, the saves in place that a crash interrupted, before anything
// reads those notes: each note that holds only what that save left is written, its copy
// removed, and the user told. A note changed meanwhile is never written: its copy is kept and
// returned to be offered. A save that fails again is reported and its copy kept for the next
// start.
InterruptedSaves completeInterruptedSaves(std::vector<RecoveryCopy> copies, RunState& state,
                                          const KeyCatalog& catalog, UserDialogs& dialogs);

// Says once per run, on standard error, that a copy could not be kept.
void reportFailureOnce(const std::string& why);

}  // namespace Recovery
}  // namespace korvani
