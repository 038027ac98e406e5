#include "collection/StartUp.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "collection/CollectionCodePage.h"
#include "parallel/Cpus.h"
#include "parallel/ParallelSort.h"
#include "parallel/ReadInParts.h"
#include "storage/AtomicWrite.h"
#include "storage/Errors.h"
#include "storage/FileIo.h"
#include "storage/FileStamp.h"
#include "storage/MappedBytes.h"
#include "storage/NoteFile.h"
#include "storage/Paths.h"
#include "storage/ProfileFile.h"
#include "storage/ReadOnlyFile.h"
#include "storage/RecordFile.h"
#include "storage/StaleTemporarySweep.h"
#include "storage/TextEncoding.h"
#include "storage/Windows1252.h"

namespace korvani {
namespace {

void writeFirstSettings(RunState& state) {
    ProfileFile first(state.settingsPath(), *state.fs);
    first.writeString("defaults", "datadir", state.startDir);
    first.writeInteger("defaults", "filecount", 0);
    const int codePage = state.codePageAsked != 0 ? state.codePageAsked : state.codePageOfLocale;
    if (codePage != TextEncoding::Default) {
        first.writeInteger("defaults", CodePageKey, codePage);
    }
    first.release();
}

// Reads the collection's code page into effect before any text is read. A collection whose
// settings name none takes the one the command line asked for, which is then written down.
void useCodePageOf(RunState& state, ProfileFile& settings) {
    const std::string conflict = codePageConflict(
        settings, state.codePageAsked != 0 ? state.codePageAsked : TextEncoding::Default);
    if (state.codePageAsked != 0 && !conflict.empty()) {
        throw PlatformError(conflict);
    }
    if (state.codePageAsked != 0 && state.codePageAsked != TextEncoding::Default &&
        codePageOfSettings(settings).number() != state.codePageAsked) {
        settings.writeInteger("defaults", CodePageKey, state.codePageAsked);
    }
    useCollectionEncoding(codePageOfSettings(settings));
}

// The folder whose dbase.dat is this collection's index. A collection copied, moved or synced to
// another path still names its old folder in datadir, and that folder's index belongs to other
// notes, or to none: the index beside the notes wins. korvani.ini keeps what it says, since two
// machines syncing the folder at different paths would otherwise rewrite it for ever.
std::string indexFolder(const RunState& state, const ProfileFile& settings) {
    if (pathExists(*state.fs, joinPath(state.startDir, IndexFileName))) {
        return state.startDir;
    }
    bool cut = false;
    std::string named = settings.readString("defaults", "datadir", "ERROR", cut);
    if (cut) {
        // The read limit cut the folder's name, and what is left names some other folder.
        throw InOutError(InOutError::PathNotFound);
    }
    return named;
}

// Opens the index, creating it with the introduction's record only when there is none. Any
// other failure (no permission, a directory of that name) is reported and the file left alone.
void openIndex(RunState& state, RecordFile& file) {
    const std::string path = state.indexPath();
    try {
        file.openExisting(path);
        return;
    } catch (const InOutError& e) {
        if (e.code() == InOutError::PathNotFound) {
            throw NoIndexError(state);  // datadir names no folder
        }
        if (e.code() != InOutError::FileNotFound) {
            throw;
        }
    }
    bool made = false;
    try {
        made = file.create(path);
    } catch (const InOutError& e) {
        if (e.code() != InOutError::PathNotFound) {
            throw;
        }
        throw NoIndexError(state);
    }
    if (made) {
        file.write(TKeyRecord{0, IntroKeyword});
        file.sync();
        file.close();
    }
    // Made here, or by another program in the moment between: either way it is opened now.
    file.openExisting(path);
}

bool fitsSetting(const std::string& value) {
    return value.size() <= ProfileFile::MaxValueLength;
}

// Records per thread below which reading the index is not worth spreading.
constexpr std::size_t RecordsPerThread = 1 << 15;

// Reads the records into the catalogue's arena in two passes over parts of the bytes side by
// side: the first counts each part's live records and keyword bytes, so the second knows where
// each part's entries and keywords go. The bytes are given back before the sort needs room.
// Pieces to read an index of so many bytes in: its memory's first touch costs more than the
// copy, so a large one is read on several cores.
unsigned readParts(std::size_t bytes) {
    return threadsFor(bytes / TKeyRecord::Size, RecordsPerThread);
}

int readIndexBytes(FileOps& fs, int fd, void* data, std::size_t size, off_t offset,
                   std::size_t& got) {
    return readUpToAtInParts(fs, fd, data, size, offset, got, readParts(size));
}

void loadRecords(KeyCatalog& catalog, RawBytes bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data.get());
    const std::size_t records = bytes.size / TKeyRecord::Size;
    const unsigned parts = threadsFor(records, RecordsPerThread);
    struct Part {
        std::size_t live = 0;
        std::size_t keywordBytes = 0;
        std::int64_t lastDeleted = -1;
    };
    std::vector<Part> part(parts + 1);
    const auto firstOf = [&](std::size_t p) { return records * p / parts; };
    runParallel(parts, parts, [&](std::size_t p) {
        Part& counted = part[p + 1];
        for (std::size_t r = firstOf(p); r < firstOf(p + 1); ++r) {
            const TKeyRecord::View v = TKeyRecord::view(data + r * TKeyRecord::Size);
            if (v.isDeleted()) {
                counted.lastDeleted = static_cast<std::int64_t>(r);
            } else {
                ++counted.live;
                counted.keywordBytes += v.keyword.size();
            }
        }
    });
    for (unsigned p = 0; p < parts; ++p) {
        if (part[p + 1].lastDeleted >= 0) {
            catalog.cache().freeSlot = static_cast<std::int32_t>(part[p + 1].lastDeleted);
        }
        part[p + 1].live += part[p].live;
        part[p + 1].keywordBytes += part[p].keywordBytes;
    }
    std::string arena(part[parts].keywordBytes, '\0');
    std::vector<KeyCatalog::RawEntry> entries(part[parts].live);
    runParallel(parts, parts, [&](std::size_t p) {
        std::size_t entry = part[p].live;
        std::size_t at = part[p].keywordBytes;
        for (std::size_t r = firstOf(p); r < firstOf(p + 1); ++r) {
            const TKeyRecord::View v = TKeyRecord::view(data + r * TKeyRecord::Size);
            if (v.isDeleted()) {
                continue;
            }
            entries[entry++] = {static_cast<std::uint32_t>(at),
                                static_cast<std::uint32_t>(v.keyword.size()), v.noteNumber,
                                static_cast<std::int32_t>(r)};
            std::copy(v.keyword.begin(), v.keyword.end(), arena.begin() + at);
            at += v.keyword.size();
        }
    });
    bytes.data.reset();
    catalog.assignRaw(std::move(arena), std::move(entries));
}

struct IndexRead {
    RawBytes bytes;
    bool fragment = false;
    FileStamp stamp;
};

IndexRead readIndex(RecordFile& file) {
    IndexRead read;
    // Before the read, from its descriptor: a change made while it runs shows as a change.
    read.stamp = file.stamp();
    read.bytes = file.readRemainingBytes(read.fragment, readIndexBytes);
    return read;  // closed by its owner, quietly: a failed close takes nothing from a read
}

std::string_view asRecorded(std::string_view keyword) {
    return collectionEncoding().cut(keyword, TKeyRecord::MaxKeyword);
}

// The catalogue row of every record position, -1 for none; false when some row's position is
// not a record of bytes or is held by two rows.
bool rowsByPosition(const KeyCatalog& catalog, std::size_t records, std::vector<int>& rowAt) {
    rowAt.assign(records, -1);
    for (int row = 0; row < catalog.count(); ++row) {
        const std::int32_t position = catalog.position(row);
        if (position < 0 || static_cast<std::size_t>(position) >= records ||
            rowAt[static_cast<std::size_t>(position)] != -1) {
            return false;
        }
        rowAt[static_cast<std::size_t>(position)] = row;
    }
    return true;
}

// Whether the records say exactly what the catalogue holds: a live record for every row, at
// its Position, with its note and its keyword as a record keeps it, and nothing else live.
bool holdsTheCatalogue(const KeyCatalog& catalog, const RawBytes& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data.get());
    const std::size_t records = bytes.size / TKeyRecord::Size;
    std::vector<int> rowAt;
    if (!rowsByPosition(catalog, records, rowAt)) {
        return false;
    }
    for (std::size_t p = 0; p < records; ++p) {
        const TKeyRecord::View v = TKeyRecord::view(data + p * TKeyRecord::Size);
        const int row = rowAt[p];
        if (v.isDeleted() ? row != -1
                          : row == -1 || catalog.noteNumber(row) != v.noteNumber ||
                                asRecorded(catalog.keyword(row)) != v.keyword) {
            return false;
        }
    }
    return true;
}

// Rows renamed here go back to where their old keyword sorts, with their new text. One whose
// record no longer holds it is forgotten.
void restoreKeptRows(KeyCatalog& catalog, std::size_t records) {
    auto& keptRows = catalog.cache().keptRows;
    if (keptRows.empty()) {
        return;
    }
    std::vector<int> rowAt;
    if (!rowsByPosition(catalog, records, rowAt)) {
        keptRows.clear();
        return;
    }
    std::vector<std::int32_t> kept;
    for (auto it = keptRows.begin(); it != keptRows.end();) {
        const auto p = static_cast<std::size_t>(it->first);
        if (p < records && rowAt[p] != -1 &&
            catalog.keyword(rowAt[p]) == asRecorded(it->second.text)) {
            kept.push_back(it->first);
            ++it;
        } else {
            it = keptRows.erase(it);
        }
    }
    for (const std::int32_t position : kept) {
        const int row = catalog.rowOfPosition(position);
        const std::int32_t note = catalog.noteNumber(row);
        const IndexCache::KeptRow& k = keptRows.at(position);
        catalog.remove(row);
        const int at = catalog.insertSorted(k.sortedAs, note, position);
        if (k.text != k.sortedAs) {
            catalog.replaceKeyword(at, k.text);
        }
    }
}

// Puts what was read into the catalogue, with the free slot and the stamp it goes with.
int loadIndex(KeyCatalog& catalog, IndexRead read) {
    const std::size_t records = read.bytes.size / TKeyRecord::Size;
    catalog.cache().freeSlot = -1;
    catalog.cache().stamp = read.stamp;
    loadRecords(catalog, std::move(read.bytes));
    restoreKeptRows(catalog, records);
    if (read.fragment) {
        // A part record at the end: the whole records before it still count.
        throw InOutError(InOutError::ReadBeyondEnd);
    }
    return catalog.empty() ? -1 : 0;
}

}  // namespace

std::string noIndexAdvice(const RunState& state) {
    if (state.dataDir == state.startDir) {
        return state.startDir + " holds no keyword index dbase.dat. Start korvani on it once to " +
               "make a collection there.";
    }
    return "The keyword index dbase.dat is neither in " + state.startDir + " nor in " +
           state.dataDir + ", the folder korvani.ini names as datadir. Copy the collection's " +
           "dbase.dat into " + state.startDir +
           ", or set datadir in korvani.ini to the folder that holds it.";
}

NoIndexError::NoIndexError(const RunState& state)
    : PlatformError(toCollectionText(noIndexAdvice(state))) {}

int startUp(RunState& state, KeyCatalog& catalog) {
    catalog.cache().freeSlot = -1;
    catalog.cache().stamp = {};
    state.startDir = currentDirectory();

    const bool firstStart = !pathExists(*state.fs, state.settingsPath());
    if (firstStart && !fitsSetting(state.startDir)) {
        // The settings file could not give this folder back whole: the next start would use a
        // cut path, which is another folder's. Better to write nothing at all.
        throw InOutError(InOutError::PathNotFound);
    }
    const std::string intro = state.notePath("0");
    if (!pathExists(*state.fs, intro)) {
        writeFileAtomically(*state.fs, intro, introductionText());
    }
    if (firstStart) {
        writeFirstSettings(state);
    }
    auto settings = std::make_unique<ProfileFile>(state.settingsPath(), *state.fs);
    useCodePageOf(state, *settings);
    std::string dataDir = indexFolder(state, *settings);
    state.settings = std::move(settings);
    state.dataDir = std::move(dataDir);

    catalog.cache().keptRows.clear();
    RecordFile file(*state.fs);
    openIndex(state, file);  // the one place that creates it
    return loadIndex(catalog, readIndex(file));
}

IndexRefresh refreshCatalogue(RunState& state, KeyCatalog& catalog) {
    if (catalog.cache().stamp.exists &&
        FileStamp::ofPath(*state.fs, state.indexPath()) == catalog.cache().stamp) {
        return IndexRefresh::Unchanged;
    }
    RecordFile file(*state.fs);
    file.openExisting(state.indexPath());
    IndexRead read = readIndex(file);
    if (!read.fragment && holdsTheCatalogue(catalog, read.bytes)) {
        catalog.cache().stamp = read.stamp;
        return IndexRefresh::Touched;
    }
    loadIndex(catalog, std::move(read));
    return IndexRefresh::Reloaded;
}

namespace {

// The whole index, opened for reading only. False when there is none; a FIFO, a device or a
// socket is refused as a directory is. sized hears the number of whole records before they are
// read. When mapped is given and the file layer is the system's own, the bytes are mapped there
// rather than read.
bool readIndexBytes(FileOps& fs, const std::string& path, RawBytes& bytes, bool& fragment,
                    const std::function<void(std::size_t)>& sized, MappedBytes* mapped = nullptr) {
    ReadOnlyFile file(fs, path);
    if (!file.isOpen()) {
        if (file.missing()) {
            return false;
        }
        file.throwFailure();
    }
    // The size fstat gives, in one read; whatever is appended meanwhile is the next reader's.
    const std::size_t size = file.size();
    if (sized) {
        sized(size / TKeyRecord::Size);
    }
    std::size_t got = 0;
    if (mapped != nullptr && &fs == &FileOps::system() && mapped->map(file.fd(), size)) {
        got = size;
    } else {
        bytes = RawBytes{std::unique_ptr<char[]>(new char[size]), 0};
        if (const int err = readIndexBytes(fs, file.fd(), bytes.data.get(), size, 0, got);
            err != 0) {
            throw InOutError::fromErrno(err);
        }
        bytes.size = got - got % TKeyRecord::Size;
    }
    fragment = got % TKeyRecord::Size != 0;
    return true;
}

// The settings as a search reads them: nothing is provisioned, and no settings file means the
// data folder is this one, as a first start would have it.
void readSettingsForReading(RunState& state) {
    state.startDir = currentDirectory();
    state.dataDir = state.startDir;
    if (pathExists(*state.fs, state.settingsPath())) {
        const ProfileFile settings(state.settingsPath(), *state.fs);
        useCollectionEncoding(codePageOfSettings(settings));
        state.dataDir = indexFolder(state, settings);
    } else {
        useCollectionEncoding(TextEncoding::windows1252());
    }
}

}  // namespace

bool loadForReading(RunState& state, KeyCatalog& catalog) {
    catalog.cache().freeSlot = -1;
    readSettingsForReading(state);
    RawBytes bytes;
    bool fragment = false;
    if (!readIndexBytes(*state.fs, state.indexPath(), bytes, fragment, {})) {
        return false;
    }
    loadRecords(catalog, std::move(bytes));
    if (fragment) {
        throw InOutError(InOutError::ReadBeyondEnd);
    }
    return true;
}

std::string_view SearchableIndex::records() const {
    const std::string_view bytes = mapped.view().empty() ? read.view() : mapped.view();
    return bytes.substr(0, bytes.size() - bytes.size() % TKeyRecord::Size);
}

bool readIndexForSearch(RunState& state, SearchableIndex& index,
                        const std::function<void(std::size_t)>& sized) {
    readSettingsForReading(state);
    bool fragment = false;
    if (!readIndexBytes(*state.fs, state.indexPath(), index.read, fragment, sized, &index.mapped)) {
        return false;
    }
    if (fragment) {
        throw InOutError(InOutError::ReadBeyondEnd);
    }
    return true;
}

bool indexChangedOnDisk(const RunState& state, const KeyCatalog& catalog) {
    const FileStamp& stamp = catalog.cache().stamp;
    if (!stamp.exists) {
        return false;  // never read: nothing of it is shown that could be stale
    }
    return FileStamp::ofPath(*state.fs, state.indexPath()) != stamp;
}

namespace {

constexpr long OneDay = 24 * 60 * 60;

bool isNoteFileName(std::string_view name) {
    constexpr std::string_view ext = ".dbs";
    if (!name.ends_with(ext)) {
        return false;
    }
    name.remove_suffix(ext.size());
    if (name.starts_with('-')) {
        name.remove_prefix(1);
    }
    return !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
}

bool isLeftoverBase(std::string_view base) {
    return base == SettingsFileName || isNoteFileName(base);
}

}  // namespace

// Only our own a day old go, lock or no lock: a fresh one may be a save still running or a
// file the user made, and another user's is theirs to remove.
LeftoverSweep::LeftoverSweep(const RunState& state)
    : sweep_(std::make_unique<StaleTemporarySweep>(*state.fs, state.startDir, isLeftoverBase,
                                                   OneDay)) {
    // The same listing tells which notes are on disk, for those no keyword points to.
    sweep_->onEveryEntry([this](std::string_view name) {
        if (const auto number = noteNumberOfFileName(name)) {
            notesOnDisk_.push_back(*number);
        }
    });
}

void recordUnfiledNotes(KeyCatalog& catalog, const std::vector<std::int32_t>& onDisk) {
    for (const std::int32_t note : notesWithoutRows(
             onDisk, catalog.count(), [&](int row) { return catalog.noteNumber(row); })) {
        catalog.cache().unfiledNotes.insert(note);
    }
}

LeftoverSweep::~LeftoverSweep() = default;

bool LeftoverSweep::step(std::size_t maxEntries) {
    return sweep_->step(maxEntries);
}

}  // namespace korvani
