#include "note/OpenNote.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <exception>
#include <utility>

#include "collection/Guarded.h"
#include "collection/KeywordOperations.h"
#include "collection/SyncConflicts.h"
#include "storage/Errors.h"
#include "storage/FileStamp.h"
#include "storage/NoteFile.h"
#include "storage/Paths.h"
#include "storage/TextEncoding.h"
#include "storage/TextImport.h"
#include "storage/Windows1252.h"

namespace korvani {

OpenNote::OpenNote(RunState& state, KeyCatalog& catalog, UserDialogs& dialogs, std::string note,
                   std::string openedBy)
    : state_(state),
      catalog_(catalog),
      dialogs_(dialogs),
      number_(std::move(note)),
      path_(state.notePath(number_)),
      openedAs_(std::move(openedBy)) {}

std::string OpenNote::protectedNoteMessage(const std::string& path) {
    return "Not saved: " + toCollectionText(path) +
           " could not be loaded when this note was opened, and saving would overwrite it.";
}

std::string OpenNote::changedElsewhereQuestion(const std::string& path) {
    return "The note file " + toCollectionText(path) +
           " was changed by another program since it was opened or last saved. Replace it with the "
           "text shown here?";
}

std::string OpenNote::readInStartFolder(const RunState& state, std::string_view home) {
    const std::string places[] = {state.startDir.empty() ? currentDirectory() : state.startDir,
                                  std::string(home)};
    for (const std::string& place : places) {
        if (place.empty()) {
            continue;
        }
        const int fd = state.fs->open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            state.fs->close(fd);
            return place;
        }
    }
    return "/";
}

std::string OpenNote::readInPath(std::string_view folder, std::string_view name,
                                 std::string_view home) {
    if (name.starts_with('/')) {
        return std::string(name);
    }
    if (name.starts_with("~/") && !home.empty()) {
        return joinPath(home, name.substr(2));
    }
    return joinPath(folder, name);
}

std::string OpenNote::folderGoneMessage(const std::string& folder) {
    return "The collection's folder " + toCollectionText(folder) +
           " was moved or removed while Korvani had it open, and its notes cannot be reached "
           "there.";
}

bool OpenNote::folderGone() {
    return state_.followFolder() == RunState::Folder::Gone;
}

std::string OpenNote::open() {
    std::string text;
    ties_.clear();
    if (folderGone()) {
        dialogs_.tell(MessageKind::Error, folderGoneMessage(state_.startDir));
        loaded_ = false;
        protected_ = true;  // nothing can be known of the file: never written over
        modified_ = false;
        return text;
    }
    path_ = state_.notePath(number_);
    loaded_ = guarded(dialogs_, [this, &text] {
        onDisk_ = NoteFile::readRaw(path_, *state_.fs, NoteFile::MaxLoadBytes, &stamp_);
        text = NoteFile::normalize(onDisk_);
        savedText_ = text;
        tieKeywords();
    });
    if (!loaded_) {
        text.clear();
        ties_.clear();
        // A note we cannot even tell is there counts as there.
        protected_ = true;
        try {
            protected_ = pathExists(*state_.fs, path_);
        } catch (const PlatformError&) {
        }
    }
    modified_ = false;
    return text;
}

void OpenNote::tieKeywords() {
    ties_.clear();
    for (int row = 0; row < catalog_.count(); ++row) {
        if (catalog_.noteText(row) == number_) {
            ties_.push_back(catalog_.position(row));
        }
    }
    catalogueGeneration_ = catalog_.generation();
    ++tiesVersion_;
}

// After the index was loaded again (another program changed it), a Position may name another
// entry or none: the ties are built again from what the catalogue now says.
void OpenNote::followReload() {
    if (catalog_.generation() != catalogueGeneration_) {
        tieKeywords();
    }
}

bool OpenNote::readIn(const std::string& path, std::string& text) {
    TextImport::Loaded loaded;
    if (!guarded(dialogs_, [&] { loaded = TextImport::load(path, text, *state_.fs); })) {
        return false;
    }
    if (loaded.changed) {
        modified_ = true;
    }
    if (loaded.replaced.any()) {
        dialogs_.tellUtf8(MessageKind::Information, loaded.replaced.message(HeldIn::Note));
    }
    return loaded.changed;
}

// Whether the file still holds what was loaded or last saved here. A new stamp alone is no
// change (a sync service or a backup may touch a file and leave its bytes), so the bytes
// decide; a file that cannot be read counts as changed, so the save asks rather than assumes.
bool OpenNote::unchangedOnDisk() {
    try {
        if (FileStamp::ofPath(*state_.fs, path_) == stamp_) {
            return true;
        }
        if (!stamp_.exists || !onDiskKnown_) {
            return false;
        }
        FileStamp now;
        if (NoteFile::readRaw(path_, *state_.fs, NoteFile::MaxLoadBytes, &now) == onDisk_) {
            stamp_ = now;
            return true;
        }
    } catch (const PlatformError&) {
    }
    return false;
}

bool OpenNote::write(std::string_view text) {
    if (folderGone()) {
        if (isSavedText(text)) {
            throw PlatformError(folderGoneMessage(state_.startDir));  // nothing unsaved to keep
        }
        // Where the typed text is kept, so that closing the window loses nothing.
        const bool kept = keepCopy(text) || !copyFile_.empty();
        throw PlatformError(
            folderGoneMessage(state_.startDir) +
            (kept ? " Your text is kept in " + toCollectionText(copyFile_) +
                        " and is offered again when the collection is next opened."
                  : " Your text could not be kept elsewhere either: copy it out of this window "
                    "before closing it."));
    }
    path_ = state_.notePath(number_);
    if (protected_) {
        throw PlatformError(protectedNoteMessage(path_));
    }
    // Another editor or a file-sync service may have changed the file since: only the user
    // may decide to replace what is there now.
    if (!unchangedOnDisk()) {
        enum { Replace, DoNotSave, KeepBoth };
        // A reflex Enter keeps both texts: only a deliberate Yes replaces the other one.
        switch (dialogs_.chooseButton(MessageKind::Warning, changedElsewhereQuestion(path_),
                                      {"&Yes", "&No", "Keep &Both"}, KeepBoth, DoNotSave)) {
            case Replace:
                break;
            case KeepBoth:
                keepBoth(text);
                return true;
            default:
                return false;
        }
    }
    bool marked = false;
    try {
        // A write in place can tear the note: the copy holds the whole new text first, marked
        // so that the next start finishes the write, and the bytes it writes over, so that the
        // next start can tell its torn write from another program's text.
        stamp_ = NoteFile::save(path_, text, *state_.fs, [&] {
            FileStamp before;
            std::optional<std::string> base;
            try {
                base = NoteFile::readRaw(path_, *state_.fs, NoteFile::MaxLoadBytes, &before);
            } catch (const PlatformError&) {
                before = stamp_;
            }
            marked = writeCopy(text, true, before, std::move(base));
        });
    } catch (const PlatformError&) {
        if (marked) {
            keepCopy(text);  // an offer, not a save to finish: the user saw this one fail
        }
        throw;
    }
    onDisk_ = text;
    onDiskKnown_ = true;
    savedText_ = text;
    dropCopy();
    // Only a save that worked clears the flag, so a failed one still asks on closing.
    modified_ = false;
    return true;
}

namespace {

std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return date;
}

}  // namespace

// The other program's text stays in the file and is shown; this window's text becomes a note
// of its own, filed beside each keyword of this one, so typing a keyword shows both.
void OpenNote::keepBoth(std::string_view text) {
    FileStamp now;
    const std::string theirs = NoteFile::readRaw(path_, *state_.fs, NoteFile::MaxLoadBytes, &now);
    const std::int32_t added = takeNoteNumber(state_);
    NoteFile::save(state_.notePath(std::to_string(added)), text, *state_.fs);
    followReload();
    std::vector<std::string> keywords;
    for (int line = 0; line < static_cast<int>(ties_.size()); ++line) {
        keywords.emplace_back(keywordOf(line));
    }
    if (keywords.empty()) {
        keywords.push_back("note " + number_);
    }
    const std::string date = today();
    for (const std::string& keyword : keywords) {
        const std::string twin = conflictTwin(keyword, date);
        if (!catalog_.containsExact(twin)) {
            addKeywordEntry(state_, catalog_, twin, std::to_string(added));
        }
    }
    followReload();
    stamp_ = now;
    onDisk_ = theirs;
    toShow_ = NoteFile::normalize(theirs);
    savedText_ = *toShow_;
    dropCopy();  // the typed text is a note of its own now
    modified_ = false;
    dialogs_.tell(MessageKind::Information, "Your text was saved as a new note under \"" +
                                                conflictTwin(keywords.front(), date) + "\".");
}

std::optional<std::string> OpenNote::takeTextToShow() {
    return std::exchange(toShow_, std::nullopt);
}

void OpenNote::textShown() {
    modified_ = false;
}

bool OpenNote::save(std::string_view text) {
    bool saved = false;
    if (!guarded(dialogs_, [&] { saved = write(text); }) || !saved) {
        return false;
    }
    if (!toShow_) {  // keeping both said what it did
        dialogs_.tell(MessageKind::Information, "Data Saved");
    }
    return true;
}

bool OpenNote::closeCheck(std::string_view text) {
    if (!modified_) {
        closed_ = true;
        return true;
    }
    // Closing cannot be cancelled: an Escape taken as No would throw the changes away.
    if (!dialogs_.ask(MessageKind::Information, "Save Changes ?", {.escape = EscapeAnswer::None})) {
        dropCopy();  // the user let the changes go
        closed_ = true;
        return true;
    }
    bool saved = false;
    closed_ = guarded(dialogs_, [&] { saved = write(text); }) && saved;
    return closed_;
}

std::string OpenNote::openRecovered(const RecoveryCopy& copy) {
    bool there = true;
    try {
        there = pathExists(*state_.fs, path_);
    } catch (const PlatformError&) {
    }
    if (there) {
        open();
        // The file may have moved on since the copy was kept: its bytes then are not the ones
        // the copy's stamp stands for, so a save asks unless the stamp still holds.
        onDiskKnown_ = loaded_ && stamp_ == copy.stamp;
        stamp_ = copy.stamp;
        if (!onDiskKnown_) {
            savedText_.clear();
        }
    } else {
        tieKeywords();
        loaded_ = false;
        protected_ = false;
        onDisk_.clear();
        savedText_.clear();
        stamp_ = FileStamp{};  // written anew, unless a file turns up meanwhile
        onDiskKnown_ = true;
    }
    copyFile_ = copy.file;
    if (openedAs_.empty()) {
        openedAs_ = copy.keyword;
    }
    modified_ = true;
    return copy.text;
}

std::optional<RecoveryCopy> OpenNote::askAboutKeptCopies(UserDialogs& dialogs) {
    if (state_.recoveryDir.empty()) {
        return std::nullopt;
    }
    std::vector<RecoveryCopy> copies;
    try {
        copies = Recovery::copiesOf(state_.recoveryDir, Recovery::identify(state_), number_);
    } catch (const Recovery::RefusedFolder& refused) {
        Recovery::tellRefusedOnce(refused, dialogs);
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;  // the folder cannot be looked at: the note opens as saved
    }
    std::sort(copies.begin(), copies.end(),
              [](const RecoveryCopy& a, const RecoveryCopy& b) { return a.file < b.file; });
    const auto letGo = [](const RecoveryCopy& copy) {
        try {
            Recovery::remove(copy.file);
            return true;
        } catch (const std::exception& e) {
            Recovery::reportFailureOnce(e.what());
        }
        return false;
    };
    for (RecoveryCopy& copy : copies) {
        if (!Recovery::stillItsNote(copy, state_)) {
            switch (dialogs.choose(MessageKind::Information, "Korvani",
                                   Recovery::unmatchedQuestion(copy))) {
                case Choice::Yes:
                    try {
                        const std::string keyword = Recovery::keepAsNewNote(copy, state_, catalog_);
                        dialogs.tell(MessageKind::Information,
                                     "The text was kept as a new note under \"" + keyword + "\".");
                    } catch (const std::exception& e) {
                        dialogs.tell(MessageKind::Error, e.what());
                    }
                    break;
                case Choice::No:
                    letGo(copy);
                    break;
                case Choice::Cancel:
                    break;
            }
            continue;
        }
        const std::string name = Recovery::noteName(catalog_, copy);
        const bool overtaken =
            copy.savingInPlace && !Recovery::onlyTheInterruptedSave(copy, state_);
        switch (dialogs.choose(MessageKind::Information, "Korvani",
                               overtaken ? Recovery::overtakenQuestion(name)
                                         : Recovery::keptOnOpeningQuestion(name))) {
            case Choice::Yes:
                return std::move(copy);
            case Choice::No:
                if (letGo(copy)) {
                    dialogs.tell(MessageKind::Information, Recovery::letGoMessage(name));
                }
                break;
            case Choice::Cancel:
                break;  // asked again at the next opening and the next start
        }
    }
    return std::nullopt;
}

bool OpenNote::keepCopy(std::string_view text, bool savingInPlace) {
    if (closed_) {
        return false;
    }
    if (isSavedText(text) && !savingInPlace) {
        dropCopy();
        return false;
    }
    return writeCopy(text, savingInPlace, stamp_,
                     onDiskKnown_ && stamp_.exists ? std::optional(onDisk_) : std::nullopt);
}

bool OpenNote::writeCopy(std::string_view text, bool savingInPlace, const FileStamp& stamp,
                         std::optional<std::string> base) {
    if (state_.recoveryDir.empty()) {
        Recovery::reportFailureOnce("neither XDG_STATE_HOME nor HOME names a folder for it");
        return false;
    }
    try {
        const Recovery::Collection collection = Recovery::identify(state_);
        RecoveryCopy copy{collection.path, number_, stamp, std::string(text),
                          savingInPlace,   {},      {}};
        copy.base = std::move(base);
        copy.born = Recovery::bornOf(path_, stamp);
        copy.keyword = openedAs_;
        // Its own copy, or the one taken up; never one that is still to be answered for.
        const std::string written =
            !copyFile_.empty() &&
                    Recovery::isCopyName(state_.recoveryDir, collection, number_, copyFile_)
                ? copyFile_
                : Recovery::freeCopyPath(state_.recoveryDir, collection, number_);
        Recovery::write(state_.recoveryDir, collection, copy, written);
        if (!copyFile_.empty() && copyFile_ != written) {
            // An earlier version's copy, offered and taken up: the new one stands for it.
            ::unlink(copyFile_.c_str());
        }
        copyFile_ = written;
        return true;
    } catch (const std::exception& e) {
        Recovery::reportFailureOnce(e.what());
    }
    return false;
}

void OpenNote::dropCopy() {
    if (copyFile_.empty()) {
        return;
    }
    try {
        Recovery::remove(copyFile_);
        copyFile_.clear();
    } catch (const std::exception& e) {
        Recovery::reportFailureOnce(e.what());
    }
}

std::optional<int> OpenNote::addKeyword(std::string_view typed) {
    std::optional<int> line;
    guarded(dialogs_, [&] {
        const auto position = addKeywordToNote(state_, catalog_, dialogs_, number_, typed);
        followReload();  // built afresh after a reload, the ties hold the new one already
        if (position) {
            auto tie = std::find(ties_.begin(), ties_.end(), *position);
            if (tie == ties_.end()) {
                tie = ties_.insert(ties_.end(), *position);
            }
            line = static_cast<int>(tie - ties_.begin());
        }
    });
    return line;
}

bool OpenNote::deleteKeyword(int line) {
    bool deleted = false;
    guarded(dialogs_, [&] {
        if (line < 0 || static_cast<std::size_t>(line) >= ties_.size()) {
            throw ListIndexError();
        }
        deleted = deleteNoteKeyword(state_, catalog_, dialogs_, ties_[line]);
        followReload();
        if (deleted) {
            ties_.erase(ties_.begin() + line);
        }
    });
    return deleted;
}

std::string_view OpenNote::keywordOf(int line) const {
    if (line < 0 || static_cast<std::size_t>(line) >= ties_.size()) {
        throw ListIndexError();
    }
    const int row = catalog_.rowOfPosition(ties_[static_cast<std::size_t>(line)]);
    if (row < 0) {
        throw ListIndexError();
    }
    return catalog_.keyword(row);
}

}  // namespace korvani
