#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/NoteTrash.h"
#include "storage/FileOps.h"
#include "storage/FileStamp.h"
#include "storage/ProfileFile.h"

namespace korvani {

inline constexpr const char* SettingsFileName = "korvani.ini";
inline constexpr const char* IndexFileName = "dbase.dat";

// What every window shares for the whole run. Made once by the program entry (tests make their
// own) and handed on by reference.
struct RunState {
    std::string StartDir;
    std::string DataDir;
    // The code page a first start gives the collection (from the locale's language), and the
    // one the command line asked for, 0 for none: written at first start, and into a
    // collection's settings that name none.
    int CodePageOfLocale = 1252;
    int CodePageAsked = 0;
    std::unique_ptr<ProfileFile> Settings;
    std::int32_t FreeSlot = -1;
    std::string CurrentNote;
    // The keyword CurrentNote was opened by, when known; its recovery copy names the note by it.
    std::string CurrentKeyword;
    std::string ReadInPath;
    bool NoteModified = false;
    // Where unsaved note text is kept against a crash; empty keeps none.
    std::string RecoveryDir;
    // The collection folder held open for the run (not owned), or -1: through it the folder is
    // still found after it was renamed.
    int FolderFd = -1;

    FileOps* fs = &FileOps::system();
    // Where the notes deleted with their keywords go; none: a deleted note can only go for good.
    NoteTrash* trash = nullptr;
    // Notes on disk that no keyword points to, as far as this run knows (the folder is listed
    // once the window is up, and the flows that leave a note without keywords add it): the
    // searches still find them.
    std::set<std::int32_t> UnfiledNotes;
    // The index as this program last read or wrote it; "absent" until start-up has read it.
    FileStamp IndexStamp;
    // Rows, by Position, whose place a load of the index would not give back: a renamed row
    // stays where its old keyword sorted until the next start. Loading the index again puts
    // them back as long as their records still hold them.
    struct KeptRow {
        std::string sortedAs;
        std::string text;
    };
    std::unordered_map<std::int32_t, KeptRow> KeptRows;
    // The collection's folders as they were when last looked through for a sync service's
    // conflict copies; empty when they must be looked through again.
    std::vector<FileStamp> CopyFoldersSeen;
    // The copies the last look left where they were, with why, as it told them: a look that
    // finds only those says nothing again.
    std::set<std::string> CopiesLeftTold;

    // Where the collection folder is now, next to StartDir. Moved: renamed, or reached by
    // another path only, and StartDir (with DataDir and the settings where they were in it)
    // now names it there. Gone: removed, or nowhere this process can name.
    enum class Folder { Same, Moved, Gone };
    Folder followFolder();

    std::string indexPath() const;                        // DataDir/dbase.dat
    std::string notePath(const std::string& note) const;  // StartDir/<note>.dbs
    std::string settingsPath() const;                     // StartDir/korvani.ini
};

}  // namespace korvani
