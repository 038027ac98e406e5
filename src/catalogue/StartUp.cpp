#include "catalogue/StartUp.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "storage/Errors.h"
#include "storage/Paths.h"
#include "storage/ProfileFile.h"
#include "storage/RecordFile.h"

namespace korvani {
namespace {

void writeFirstSettings(RunState& state) {
    ProfileFile first(state.settingsPath(), *state.fs);
    first.writeString("defaults", "datadir", state.StartDir);
    first.writeInteger("defaults", "filecount", 0);
    first.release();
}

// Opens the index, creating it with the introduction's record only when there is none. Any
// other failure (no permission, a directory of that name) is reported and the file left alone.
void openIndex(RecordFile& file, const std::string& path) {
    try {
        file.openExisting(path);
        return;
    } catch (const InOutError& e) {
        if (e.code() != InOutError::FileNotFound) {
            throw;
        }
    }
    file.create(path);
    file.write(TKeyRecord{0, IntroKeyword});
    file.close();
    file.openExisting(path);
}

bool fitsSetting(const std::string& value) {
    return value.size() <= ProfileFile::MaxValueLength;
}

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

// A save killed half-way leaves its temporary file beside the note or the settings file. With
// the collection's lock held no other save can be running, so every such file goes; without
// it, only one a day old surely belongs to no save still running.
void removeLeftoverSaves(RunState& state) {
    constexpr long OneDay = 24 * 60 * 60;
    removeStaleTemporaries(
        *state.fs, state.StartDir,
        [](std::string_view base) { return base == SettingsFileName || isNoteFileName(base); },
        state.OnlyWriter ? 0 : OneDay);
}

// One pass over the record bytes, one sort: keywords go straight into the catalogue's arena.
void loadRecords(RunState& state, KeyCatalog& catalog, const std::string& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t records = bytes.size() / TKeyRecord::Size;
    std::size_t total = 0;
    for (std::size_t p = 0; p < records; ++p) {
        total += TKeyRecord::view(data + p * TKeyRecord::Size).Keyword.size();
    }
    std::string arena;
    arena.reserve(total);
    std::vector<KeyCatalog::RawEntry> entries;
    entries.reserve(records);
    for (std::size_t p = 0; p < records; ++p) {
        const TKeyRecord::View r = TKeyRecord::view(data + p * TKeyRecord::Size);
        if (r.isDeleted()) {
            state.FreeSlot = static_cast<std::int32_t>(p);
            continue;
        }
        entries.push_back({static_cast<std::uint32_t>(arena.size()),
                           static_cast<std::uint32_t>(r.Keyword.size()), r.NoteNumber,
                           static_cast<std::int32_t>(p)});
        arena.append(r.Keyword);
    }
    catalog.assignRaw(std::move(arena), std::move(entries));
}

}  // namespace

int StartUp(RunState& state, KeyCatalog& catalog) {
    state.FreeSlot = -1;
    state.IndexStamp = {};
    state.StartDir = currentDirectory();
    removeLeftoverSaves(state);

    const bool firstStart = !pathExists(*state.fs, state.settingsPath());
    if (firstStart && !fitsSetting(state.StartDir)) {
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
    bool cut = false;
    std::string dataDir = settings->readString("defaults", "datadir", "ERROR", cut);
    if (cut) {
        // The read limit cut the folder's name, and what is left names some other folder.
        throw InOutError(InOutError::PathNotFound);
    }
    state.Settings = std::move(settings);
    state.DataDir = std::move(dataDir);

    return ReloadCatalogue(state, catalog);
}

int ReloadCatalogue(RunState& state, KeyCatalog& catalog) {
    state.FreeSlot = -1;
    RecordFile file(*state.fs);
    openIndex(file, state.indexPath());

    bool fragment = false;
    const std::string bytes = file.readRemainingBytes(fragment);
    state.IndexStamp = file.stamp();
    loadRecords(state, catalog, bytes);
    file.close();
    if (fragment) {
        // A part record at the end: the whole records before it still count.
        throw InOutError(InOutError::ReadBeyondEnd);
    }
    return catalog.empty() ? -1 : 0;
}

namespace {

// The whole index, opened for reading only. False when there is none.
bool readIndexBytes(FileOps& fs, const std::string& path, std::string& bytes, bool& fragment) {
    const int fd = fs.open(systemPath(path), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return false;
        }
        throw InOutError::fromErrno(errno);
    }
    struct stat st {};
    if (fs.fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        fs.close(fd);
        throw InOutError(InOutError::AccessDenied);
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = fs.read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int err = errno;
            fs.close(fd);
            throw InOutError::fromErrno(err);
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    fs.close(fd);
    fragment = bytes.size() % TKeyRecord::Size != 0;
    bytes.resize(bytes.size() - bytes.size() % TKeyRecord::Size);
    return true;
}

}  // namespace

bool LoadForReading(RunState& state, KeyCatalog& catalog) {
    state.FreeSlot = -1;
    state.StartDir = currentDirectory();
    state.DataDir = state.StartDir;
    if (pathExists(*state.fs, state.settingsPath())) {
        const ProfileFile settings(state.settingsPath(), *state.fs);
        bool cut = false;
        state.DataDir = settings.readString("defaults", "datadir", "ERROR", cut);
        if (cut) {
            throw InOutError(InOutError::PathNotFound);
        }
    }
    std::string bytes;
    bool fragment = false;
    if (!readIndexBytes(*state.fs, state.indexPath(), bytes, fragment)) {
        return false;
    }
    loadRecords(state, catalog, bytes);
    if (fragment) {
        throw InOutError(InOutError::ReadBeyondEnd);
    }
    return true;
}

bool IndexChangedOnDisk(RunState& state) {
    if (!state.IndexStamp.exists) {
        return false;  // never read: nothing of it is shown that could be stale
    }
    return FileStamp::ofPath(*state.fs, state.indexPath()) != state.IndexStamp;
}

}  // namespace korvani
