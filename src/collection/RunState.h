#pragma once

#include <memory>
#include <string>

#include "collection/NoteTrash.h"
#include "storage/FileOps.h"
#include "storage/ProfileFile.h"

namespace korvani {

inline constexpr const char* SettingsFileName = "korvani.ini";
inline constexpr const char* IndexFileName = "dbase.dat";

// The collection this run is about: its folders, settings and code page, the file layer, the
// trash and the recovery folder. Made once by the program entry (tests make their own) and
// handed on by reference; it changes only when the collection itself does (start-up, a folder
// moved), never to carry a note, a choice or a flag from one window to the next: windows take
// what they show as arguments, dialogs return what was chosen, and what the index flows remember
// lives with the catalogue.
struct RunState {
    std::string startDir;
    std::string dataDir;
    // The code page a first start gives the collection (from the locale's language), and the
    // one the command line asked for, 0 for none: written at first start, and into a
    // collection's settings that name none.
    int codePageOfLocale = 1252;
    int codePageAsked = 0;
    std::unique_ptr<ProfileFile> settings;
    // Where unsaved note text is kept against a crash; empty keeps none.
    std::string recoveryDir;
    // The collection folder held open for the run (not owned), or -1: through it the folder is
    // still found after it was renamed.
    int folderFd = -1;

    FileOps* fs = &FileOps::system();
    // Where the notes deleted with their keywords go; none: a deleted note can only go for good.
    NoteTrash* trash = nullptr;

    // Where the collection folder is now, next to startDir. Moved: renamed, or reached by
    // another path only, and startDir (with dataDir and the settings where they were in it)
    // now names it there. Gone: removed, or nowhere this process can name.
    enum class Folder { Same, Moved, Gone };
    Folder followFolder();

    std::string indexPath() const;                        // dataDir/dbase.dat
    std::string notePath(const std::string& note) const;  // startDir/<note>.dbs
    std::string settingsPath() const;                     // startDir/korvani.ini
};

}  // namespace korvani
