#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/KeyCatalog.h"
#include "catalogue/RunState.h"
#include "catalogue/UserDialogs.h"
#include "storage/FileStamp.h"

namespace korvani {

// A note's unsaved text, kept outside the collection so that a kill, a logout or a power cut
// loses nothing typed. One file per note, in the user's private state folder, named after the
// collection folder (its resolved path, device and inode) and the note number.
struct RecoveryCopy {
    std::string collection;      // the collection folder, resolved
    std::string note;            // the note number, as its file is named
    FileStamp stamp;             // the note file as the window opened or last saved it
    std::string text;            // the editor's text, in the note's own bytes
    bool savingInPlace = false;  // text is being written into the note file itself
    std::string file;            // where the copy lies (filled in by reading)
};

namespace Recovery {

// $XDG_STATE_HOME/korvani/recovery, else ~/.local/state/korvani/recovery; empty when neither
// names an absolute folder.
std::string defaultFolder();

// The collection folder's identity as copies are named: resolved path, device and inode.
// Throws InOutError when the folder cannot be looked at.
struct Collection {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
};
Collection identify(const std::string& dir);

// Where the copy of note in collection lies in folder.
std::string copyPath(const std::string& folder, const Collection& collection,
                     std::string_view note);

// Writes the copy as saves are written (temporary file, flushed, renamed, folder flushed),
// creating folder (0700) where missing; the file is 0600. Throws InOutError.
void write(const std::string& folder, const Collection& collection, const RecoveryCopy& copy);

// Reads one copy; throws InOutError when it cannot be read or is not a copy.
RecoveryCopy read(const std::string& file);

// Every readable copy of collection in folder, in no order; none when there is no folder. The
// temporary files a kill left among them are removed.
std::vector<RecoveryCopy> copiesOf(const std::string& folder, const Collection& collection);

// Removes a copy; one already gone is no failure. Throws InOutError.
void remove(const std::string& file);

// What a copy is offered back as: the note's first keyword in catalogue order, or "note 12"
// when no keyword points to it any more.
std::string noteName(const KeyCatalog& catalog, std::string_view note);
// The copies in the order they are offered: by the catalogue row of their first keyword, those
// without a keyword last, by number.
void sortForOffer(std::vector<RecoveryCopy>& copies, const KeyCatalog& catalog);
std::string offerQuestion(std::string_view name);

// Finishes, from their copies, the saves in place that a crash interrupted, before anything
// reads those notes: each note is written, its copy removed, and the user told. A save that
// fails again is reported and its copy kept for the next start. Returns the other copies.
std::vector<RecoveryCopy> completeInterruptedSaves(std::vector<RecoveryCopy> copies,
                                                   RunState& state, const KeyCatalog& catalog,
                                                   UserDialogs& dialogs);

// Says once per run, on standard error, that a copy could not be kept.
void reportFailureOnce(const std::string& why);

}  // namespace Recovery
}  // namespace korvani
