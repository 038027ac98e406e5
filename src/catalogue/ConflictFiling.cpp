// Filing what a file-sync service left beside the collection's files when two machines changed
// the same file before they met.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/KeywordOperations.h"
#include "catalogue/StartUp.h"
#include "catalogue/SyncConflicts.h"
#include "storage/Errors.h"
#include "storage/FileStamp.h"
#include "storage/NoteFile.h"
#include "storage/Paths.h"
#include "storage/ProfileFile.h"
#include "storage/RecordFile.h"

namespace korvani {
namespace {

struct Copy {
    std::string path;
    ConflictName name;
};

struct Copies {
    std::vector<Copy> index;
    std::vector<Copy> settings;
    std::vector<Copy> notes;
    bool empty() const { return index.empty() && settings.empty() && notes.empty(); }
};

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Notes and the settings file live in the start folder, the index in its data folder.
std::vector<std::string> foldersOf(const RunState& state) {
    const std::string indexFolder = folderOf(state.indexPath());
    std::vector<std::string> folders{state.StartDir};
    if (indexFolder != state.StartDir) {
        folders.push_back(indexFolder);
    }
    return folders;
}

// The folders' stamps: a name added or removed changes them, so while they stay the same no
// copy can have arrived and a folder of many notes need not be listed again. A stamp taken in
// the second a folder last changed is not kept, since a name added later in that second could
// leave it the same.
std::vector<FileStamp> stampsOf(const RunState& state) {
    std::vector<FileStamp> stamps;
    const std::time_t now = std::time(nullptr);
    for (const std::string& folder : foldersOf(state)) {
        FileStamp stamp;
        try {
            stamp = FileStamp::ofPath(*state.fs, folder);
        } catch (const PlatformError&) {
        }
        if (!stamp.exists || now - stamp.seconds < 2 || now - stamp.changeSeconds < 2) {
            return {};
        }
        stamps.push_back(stamp);
    }
    return stamps;
}

Copies findCopies(const RunState& state) {
    Copies found;
    const std::string indexFolder = folderOf(state.indexPath());
    for (const std::string& folder : foldersOf(state)) {
        // A folder of many notes holds few copies: only those are kept, and put in order.
        std::vector<std::string> names;
        forEachFolderName(folder, [&](std::string_view name) {
            if (parseConflictName(name)) {
                names.emplace_back(name);
            }
        });
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            auto parsed = parseConflictName(name);
            Copy copy{joinPath(folder, name), std::move(*parsed)};
            if (copy.name.original == IndexFileName) {
                if (folder == indexFolder) {
                    found.index.push_back(std::move(copy));
                }
            } else if (folder == state.StartDir) {
                (copy.name.original == SettingsFileName ? found.settings : found.notes)
                    .push_back(std::move(copy));
            }
        }
    }
    return found;
}

std::string asRecorded(std::string_view keyword) {
    return std::string(keyword.substr(0, TKeyRecord::MaxKeyword));
}

using Tie = std::pair<std::string, std::int32_t>;  // a keyword as a record keeps it, its note

std::vector<Tie> liveRecordsOf(FileOps& fs, const std::string& path) {
    RecordFile file(fs);
    file.openExisting(path);
    bool fragment = false;
    const RawBytes bytes = file.readRemainingBytes(fragment);
    std::vector<Tie> ties;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data.get());
    for (std::size_t at = 0; at < bytes.size; at += TKeyRecord::Size) {
        const TKeyRecord::View v = TKeyRecord::view(data + at);
        if (!v.isDeleted()) {
            ties.emplace_back(std::string(v.Keyword), v.NoteNumber);
        }
    }
    return ties;  // a part record at the end holds nothing that could be filed
}

std::set<Tie> liveTies(const KeyCatalog& catalog) {
    std::set<Tie> ties;
    for (int row = 0; row < catalog.count(); ++row) {
        ties.emplace(asRecorded(catalog.keyword(row)), catalog.noteNumber(row));
    }
    return ties;
}

std::int32_t noteNumberOf(const std::string& fileName) {
    std::int32_t n = 0;
    const std::string_view digits(fileName.data(), fileName.size() - 4);  // less ".dbs"
    std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return n;
}

int rowOf(const KeyCatalog& catalog, std::string_view keyword, std::int32_t note) {
    for (int row = 0; row < catalog.count(); ++row) {
        if (catalog.noteNumber(row) == note && asRecorded(catalog.keyword(row)) == keyword) {
            return row;
        }
    }
    return -1;
}

void addTie(RunState& state, KeyCatalog& catalog, std::string_view keyword, std::int32_t note) {
    AddKeywordEntry(state, catalog, keyword, std::to_string(note));
}

class Filing {
public:
    Filing(RunState& state, KeyCatalog& catalog, Copies copies)
        : state_(state), catalog_(catalog), copies_(std::move(copies)) {}

    std::string run() {
        RefreshCatalogue(state_, catalog_);
        for (const Copy& copy : copies_.settings) {
            fileSettings(copy);
        }
        for (const Copy& copy : copies_.index) {
            indexRecords_.push_back(liveRecordsOf(*state_.fs, copy.path));
        }
        live_ = liveTies(catalog_);
        for (const Copy& copy : copies_.notes) {
            fileNote(copy);
        }
        for (std::size_t i = 0; i < copies_.index.size(); ++i) {
            fileIndex(copies_.index[i], indexRecords_[i]);
        }
        return message();
    }

private:
    // The larger counter, so no number either machine used is given again.
    void fileSettings(const Copy& copy) {
        const ProfileFile theirs(copy.path, *state_.fs);
        const std::int32_t counter = theirs.readInteger("defaults", "filecount", -1);
        if (!state_.Settings) {
            throw ProfileFile::writeRefused(state_.settingsPath());
        }
        if (counter > state_.Settings->readInteger("defaults", "filecount", -1)) {
            state_.Settings->writeInteger("defaults", "filecount", counter);
        }
        NoteFile::remove(copy.path, *state_.fs);
    }

    // The keywords the index copies tie to note.
    std::vector<std::string> copyKeywordsOf(std::int32_t note) const {
        std::vector<std::string> keywords;
        for (const auto& records : indexRecords_) {
            for (const Tie& tie : records) {
                if (tie.second == note &&
                    std::find(keywords.begin(), keywords.end(), tie.first) == keywords.end()) {
                    keywords.push_back(tie.first);
                }
            }
        }
        return keywords;
    }

    // Whether the names say which machine the note copy's text came from: one index copy and
    // the note copy both from Syncthing, each naming a device (the one whose version won, as a
    // real run shows); the same device on both means both copies hold the same machine's text.
    std::optional<bool> copyTextIsTheIndexCopys(const Copy& note) const {
        if (copies_.index.size() != 1) {
            return std::nullopt;
        }
        const ConflictName& index = copies_.index.front().name;
        if (index.service != ConflictName::Service::Syncthing ||
            note.name.service != ConflictName::Service::Syncthing || index.device.empty() ||
            note.name.device.empty()) {
            return std::nullopt;
        }
        return index.device == note.name.device;
    }

    void fileNote(const Copy& copy) {
        const std::int32_t note = noteNumberOf(copy.name.original);
        const std::string theirs = NoteFile::readRaw(copy.path, *state_.fs);
        std::optional<std::string> ours;
        try {
            ours = NoteFile::readRaw(state_.notePath(std::to_string(note)), *state_.fs);
        } catch (const PlatformError&) {
        }
        if (ours == theirs) {
            NoteFile::remove(copy.path, *state_.fs);
            return;
        }
        const std::int32_t added = TakeNoteNumber(state_);
        NoteFile::save(state_.notePath(std::to_string(added)), theirs, *state_.fs);

        std::vector<std::string> liveKeywords;
        for (int row = 0; row < catalog_.count(); ++row) {
            if (catalog_.noteNumber(row) == note) {
                liveKeywords.push_back(asRecorded(catalog_.keyword(row)));
            }
        }
        const std::vector<std::string> copyKeywords = copyKeywordsOf(note);
        std::vector<std::string> all = liveKeywords;
        for (const std::string& k : copyKeywords) {
            if (std::find(all.begin(), all.end(), k) == all.end()) {
                all.push_back(k);
            }
        }
        const auto side = copyTextIsTheIndexCopys(copy);
        bool filedSomewhere = false;
        bool twinned = false;
        for (const std::string& keyword : all) {
            const bool inLive =
                std::find(liveKeywords.begin(), liveKeywords.end(), keyword) != liveKeywords.end();
            const bool inCopy =
                std::find(copyKeywords.begin(), copyKeywords.end(), keyword) != copyKeywords.end();
            if (!side || (inLive && inCopy)) {
                // Both texts under it: the live one keeps it, the other is found beside it.
                addTwin(keyword, added, copy.name.date);
                filedSomewhere = twinned = true;
            } else if (inLive && !*side) {
                // Only the live index had it, and the copy's text is the live index's machine's.
                moveTie(keyword, note, added);
                filedSomewhere = true;
            } else if (inCopy && *side) {
                // Only the copy index had it, with the copy's text.
                addTie(state_, catalog_, keyword, added);
                live_.emplace(keyword, added);
                handled_.emplace(keyword, note);
                ++keywordsAdded_;
                filedSomewhere = true;
            }
        }
        if (!filedSomewhere) {
            // No keyword goes with this text: it still gets one, so it can be found.
            addTwin("note " + std::to_string(note), added, copy.name.date);
            twinned = true;
        }
        if (twinned) {
            ++notesFiled_;
            date_ = std::max(date_, copy.name.date);
        }
        NoteFile::remove(copy.path, *state_.fs);
    }

    void addTwin(std::string_view keyword, std::int32_t note, const std::string& date) {
        const std::string twin = conflictTwin(keyword, date);
        if (!catalog_.containsExact(twin)) {
            addTie(state_, catalog_, twin, note);
        }
    }

    // Added under the new note before it goes from the old one, so it is never nowhere.
    void moveTie(const std::string& keyword, std::int32_t from, std::int32_t to) {
        addTie(state_, catalog_, keyword, to);
        live_.emplace(keyword, to);
        const int row = rowOf(catalog_, keyword, from);
        if (row >= 0) {
            DeleteKeywordEntry(state_, catalog_, row);
        }
        live_.erase({keyword, from});
        handled_.emplace(keyword, from);
    }

    // Every live record of the copy the live index lacks: a keyword deleted on one machine and
    // kept on the other comes back, which loses nothing.
    void fileIndex(const Copy& copy, const std::vector<Tie>& records) {
        for (const Tie& tie : records) {
            if (live_.count(tie) != 0 || handled_.count(tie) != 0) {
                continue;
            }
            addTie(state_, catalog_, tie.first, tie.second);
            live_.insert(tie);
            ++keywordsAdded_;
        }
        NoteFile::remove(copy.path, *state_.fs);
    }

    std::string message() const {
        std::vector<std::string> parts;
        if (notesFiled_ > 0) {
            parts.push_back(std::to_string(notesFiled_) + (notesFiled_ == 1 ? " note" : " notes") +
                            " under keywords ending in \"(conflict " + date_ + ")\"");
        }
        if (keywordsAdded_ > 0) {
            parts.push_back(std::to_string(keywordsAdded_) +
                            (keywordsAdded_ == 1 ? " keyword" : " keywords") +
                            " added to the list");
        }
        std::string text = "Korvani found copies left by a file-sync service and filed them";
        for (std::size_t i = 0; i < parts.size(); ++i) {
            text += (i == 0 ? ": " : ", ") + parts[i];
        }
        return text + ".";
    }

    RunState& state_;
    KeyCatalog& catalog_;
    const Copies copies_;
    std::vector<std::vector<Tie>> indexRecords_;
    std::set<Tie> live_;
    std::set<Tie> handled_;  // ties of the index copies already filed with a note's text
    int notesFiled_ = 0;
    int keywordsAdded_ = 0;
    std::string date_;
};

}  // namespace

std::string conflictTwin(std::string_view keyword, const std::string& date) {
    // The whole twin fits the index's keyword field, so it never reads back as the keyword
    // itself or as a cut-off suffix: the keyword gives way, never the suffix.
    const std::string suffix = " (conflict " + date + ")";
    const std::size_t room =
        TKeyRecord::MaxKeyword > suffix.size() ? TKeyRecord::MaxKeyword - suffix.size() : 0;
    std::string_view kept = keyword.substr(0, room);
    while (!kept.empty() && kept.back() == ' ') {
        kept.remove_suffix(1);
    }
    return std::string(kept) + suffix;
}

std::string FileSyncConflicts(RunState& state, KeyCatalog& catalog) {
    std::vector<FileStamp> stamps = stampsOf(state);
    if (!stamps.empty() && stamps == state.CopyFoldersSeen) {
        return {};
    }
    Copies copies = findCopies(state);
    std::string message;
    if (!copies.empty()) {
        message = Filing(state, catalog, std::move(copies)).run();
    }
    // Kept only once everything found was filed, so after a failure the next look tries again.
    // A filing changes the folders itself, so the next look lists them once more.
    state.CopyFoldersSeen = std::move(stamps);
    return message;
}

}  // namespace korvani
