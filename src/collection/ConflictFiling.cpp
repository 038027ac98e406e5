// Filing what a file-sync service left beside the collection's files when two machines changed
// the same file before they met.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "collection/KeywordOperations.h"
#include "collection/StartUp.h"
#include "collection/SyncConflicts.h"
#include "storage/Errors.h"
#include "storage/FileStamp.h"
#include "storage/NoteFile.h"
#include "storage/Paths.h"
#include "storage/ProfileFile.h"
#include "storage/ReadOnlyFile.h"
#include "storage/RecordFile.h"
#include "storage/TextEncoding.h"
#include "storage/Windows1252.h"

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
    std::vector<std::string> folders{state.startDir};
    if (indexFolder != state.startDir) {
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
            } else if (folder == state.startDir) {
                (copy.name.original == SettingsFileName ? found.settings : found.notes)
                    .push_back(std::move(copy));
            }
        }
    }
    return found;
}

std::string asRecorded(std::string_view keyword) {
    return std::string(collectionEncoding().cut(keyword, TKeyRecord::MaxKeyword));
}

using Tie = std::pair<std::string, std::int32_t>;  // a keyword as a record keeps it, its note

// A copy that is not filed, and why, as the filing message says it.
struct LeftInPlace {
    std::string why;
};
// A copy that went before it could be read: nothing to file, nothing to say.
struct Vanished {};

// A copy is read only when it is a regular file of this user's, from the descriptor that was
// checked: a sync peer can plant a link or a FIFO under a copy's name, and a folder others may
// write can hold another user's file.
std::string readCopy(FileOps& fs, const std::string& path, std::uint64_t limit,
                     const char* tooLarge) {
    ReadOnlyFile file(fs, path, {.followLinks = false});
    const char* refused = nullptr;
    switch (file.outcome()) {
        case ReadOnlyFile::Outcome::Open:
            break;
        case ReadOnlyFile::Outcome::Missing:
            throw Vanished{};
        case ReadOnlyFile::Outcome::BadName:
            throw LeftInPlace{"a name the system cannot open"};
        case ReadOnlyFile::Outcome::OpenFailed:
            throw LeftInPlace{file.error() == ELOOP
                                  ? "a link, not a file"
                                  : std::string("not readable: ") + std::strerror(file.error())};
        case ReadOnlyFile::Outcome::StatFailed:
            refused = "not readable";
            break;
        case ReadOnlyFile::Outcome::NotRegular:
            refused = "not a file";
            break;
    }
    if (refused == nullptr && file.status().st_uid != ::geteuid()) {
        refused = "a file of another user";
    } else if (refused == nullptr && file.size() > limit) {
        refused = tooLarge;
    }
    std::string bytes;
    if (refused == nullptr) {
        // One byte more than allowed, so a file that grew since fstat shows it.
        bytes.resize(file.size() + 1);
        std::size_t got = 0;
        if (file.read(bytes.data(), bytes.size(), got) != 0) {
            refused = "not readable";
        } else if (got > limit) {
            refused = tooLarge;
        }
        bytes.resize(got);
    }
    if (refused != nullptr) {
        throw LeftInPlace{refused};
    }
    return bytes;
}

std::vector<Tie> liveRecordsIn(const std::string& bytes) {
    std::vector<Tie> ties;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t at = 0; at + TKeyRecord::Size <= bytes.size(); at += TKeyRecord::Size) {
        const TKeyRecord::View v = TKeyRecord::view(data + at);
        if (!v.isDeleted()) {
            ties.emplace_back(std::string(v.keyword), v.noteNumber);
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

void addTie(RunState& state, KeyCatalog& catalog, std::string_view keyword, std::int32_t note) {
    addKeywordEntry(state, catalog, keyword, std::to_string(note));
}

// The largest index copy read: more records than a note number can count.
constexpr std::uint64_t MaxIndexBytes = std::uint64_t{TKeyRecord::Size} << 31;

class Filing {
public:
    Filing(RunState& state, KeyCatalog& catalog, Copies copies)
        : state_(state), catalog_(catalog), copies_(std::move(copies)) {}

    std::string run() {
        refreshCatalogue(state_, catalog_);
        for (const Copy& copy : copies_.settings) {
            attempt(copy, [&] { fileSettings(copy); });
        }
        for (const Copy& copy : copies_.index) {
            // Counted as filed once its records are in, below.
            attempt(
                copy,
                [&] {
                    indexCopies_.push_back(
                        {&copy, liveRecordsIn(readCopy(*state_.fs, copy.path, MaxIndexBytes,
                                                       "larger than an index"))});
                },
                false);
        }
        live_ = liveTies(catalog_);
        for (const Copy& copy : copies_.notes) {
            attempt(copy, [&] { fileNote(copy); });
        }
        for (const IndexCopy& index : indexCopies_) {
            attempt(*index.copy, [&] { fileIndex(*index.copy, index.records); });
        }
        return message();
    }

private:
    struct IndexCopy {
        const Copy* copy;
        std::vector<Tie> records;
    };

    // One copy that cannot be filed stops only itself: it stays where it is and is named.
    template <typename Step>
    void attempt(const Copy& copy, Step step, bool counts = true) {
        try {
            step();
            filed_ += counts ? 1 : 0;
        } catch (const Vanished&) {
        } catch (const LeftInPlace& e) {
            left_.emplace_back(nameOf(copy), e.why);
        } catch (const PlatformError& e) {
            std::string why = e.what();
            if (!why.empty() && why.back() == '.') {
                why.pop_back();
            }
            left_.emplace_back(nameOf(copy), why);
        }
    }

    // The file's name as the message shows it, in the collection's text.
    std::string nameOf(const Copy& copy) const {
        return toCollectionText(folderOf(copy.path) == state_.startDir
                                    ? copy.path.substr(copy.path.rfind('/') + 1)
                                    : copy.path);
    }

    // The larger counter, so no number either machine used is given again; one at the top is
    // not taken, as no new note could follow it.
    void fileSettings(const Copy& copy) {
        const std::string theirs = readCopy(*state_.fs, copy.path, ProfileFile::MaxFileBytes,
                                            "larger than a settings file");
        const std::int32_t counter =
            ProfileFile::readIntegerIn(theirs, "defaults", "filecount", -1);
        if (!state_.settings) {
            throw ProfileFile::writeRefused(state_.settingsPath());
        }
        if (counter > state_.settings->readInteger("defaults", "filecount", -1)) {
            if (counter == CounterCannotGrow) {
                throw LeftInPlace{"its note counter " + std::to_string(counter) +
                                  " cannot grow further"};
            }
            state_.settings->writeInteger("defaults", "filecount", counter);
        }
        NoteFile::remove(copy.path, *state_.fs);
    }

    // The keywords the index copies tie to note.
    std::vector<std::string> copyKeywordsOf(std::int32_t note) const {
        std::vector<std::string> keywords;
        for (const IndexCopy& index : indexCopies_) {
            for (const Tie& tie : index.records) {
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
        if (indexCopies_.size() != 1) {
            return std::nullopt;
        }
        const ConflictName& index = indexCopies_.front().copy->name;
        if (index.service != ConflictName::Service::Syncthing ||
            note.name.service != ConflictName::Service::Syncthing || index.device.empty() ||
            note.name.device.empty()) {
            return std::nullopt;
        }
        return index.device == note.name.device;
    }

    void fileNote(const Copy& copy) {
        const std::int32_t note = noteNumberOf(copy.name.original);
        const std::string theirs =
            readCopy(*state_.fs, copy.path, NoteFile::MaxLoadBytes, "longer than a note can be");
        std::optional<std::string> ours;
        try {
            ours = NoteFile::readRaw(state_.notePath(std::to_string(note)), *state_.fs);
        } catch (const PlatformError&) {
        }
        if (ours == theirs) {
            NoteFile::remove(copy.path, *state_.fs);
            return;
        }
        std::int32_t added = 0;
        try {
            added = takeNoteNumber(state_);
        } catch (const CounterAtItsEnd&) {
            throw LeftInPlace{"no number is left for it: the note counter cannot grow further"};
        }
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
            if (inLive && (!side || inCopy || !*side)) {
                // A live keyword stays with the live text, whatever a copy's name says; the
                // other text is found beside it.
                addTwin(keyword, added, copy.name.date);
                filedSomewhere = twinned = true;
            } else if (!inLive && inCopy && (!side || *side)) {
                // Only the copy index had it, with the copy's text (or nothing says whose).
                if (side) {
                    addTie(state_, catalog_, keyword, added);
                    live_.emplace(keyword, added);
                    handled_.emplace(keyword, note);
                    ++keywordsAdded_;
                } else {
                    addTwin(keyword, added, copy.name.date);
                    twinned = true;
                }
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

    std::string message() {
        // What was left and told at the last look is not told again.
        std::set<std::string> told;
        std::vector<std::string> news;
        for (const auto& [name, why] : left_) {
            std::string entry = name + " (" + why + ")";
            if (catalog_.cache().copiesLeftTold.count(entry) == 0) {
                news.push_back(entry);
            }
            told.insert(std::move(entry));
        }
        catalog_.cache().copiesLeftTold = std::move(told);
        if (filed_ == 0 && news.empty()) {
            return {};
        }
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
        std::string text = "Korvani found copies left by a file-sync service";
        if (filed_ > 0) {
            text += left_.empty() ? " and filed them" : " and filed those it could";
        }
        for (std::size_t i = 0; i < parts.size(); ++i) {
            text += (i == 0 ? ": " : ", ") + parts[i];
        }
        text += ".";
        for (std::size_t i = 0; i < news.size(); ++i) {
            text += (i == 0 ? " Left where they are, not filed: " : "; ") + news[i];
        }
        return news.empty() ? text : text + ".";
    }

    RunState& state_;
    KeyCatalog& catalog_;
    const Copies copies_;
    std::vector<IndexCopy> indexCopies_;
    std::set<Tie> live_;
    std::set<Tie> handled_;  // ties of the index copies already filed with a note's text
    int filed_ = 0;          // copies filed, or removed as holding nothing new
    std::vector<std::pair<std::string, std::string>> left_;  // name, why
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
    std::string_view kept = collectionEncoding().cut(keyword, room);
    while (!kept.empty() && kept.back() == ' ') {
        kept.remove_suffix(1);
    }
    return std::string(kept) + suffix;
}

std::string fileConflictCopies(RunState& state, KeyCatalog& catalog) {
    std::vector<FileStamp> stamps = stampsOf(state);
    if (!stamps.empty() && stamps == catalog.cache().copyFoldersSeen) {
        return {};
    }
    Copies copies = findCopies(state);
    std::string message;
    if (!copies.empty()) {
        message = Filing(state, catalog, std::move(copies)).run();
    } else {
        catalog.cache().copiesLeftTold.clear();
    }
    // Kept only once the look ran through, so after a failure the next look tries again. A
    // filing changes the folders itself, so the next look lists them once more.
    catalog.cache().copyFoldersSeen = std::move(stamps);
    return message;
}

}  // namespace korvani
