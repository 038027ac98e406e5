#include "note/Recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <tuple>

#include "collection/KeywordOperations.h"
#include "storage/AtomicWrite.h"
#include "storage/Errors.h"
#include "storage/FileIo.h"
#include "storage/FileOps.h"
#include "storage/NoteFile.h"
#include "storage/Paths.h"
#include "storage/ReadOnlyFile.h"

namespace korvani::Recovery {
namespace {

// A copy of this version; those of the versions before (the first named with a hash of the
// folder's path as well, the second without the keyword) are still read and offered.
constexpr std::string_view Magic = "korvani recovery 3\n";
constexpr std::string_view Version2Magic = "korvani recovery 2\n";
constexpr std::string_view OldMagic = "korvani recovery 1\n";

std::string hex(unsigned long long value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%llx", value);
    return buffer;
}

std::string prefixOf(const Collection& c) {
    return hex(static_cast<unsigned long long>(c.device)) + "-" +
           hex(static_cast<unsigned long long>(c.inode)) + "-";
}

bool allOf(std::string_view s, std::string_view chars) {
    return !s.empty() && s.find_first_not_of(chars) == std::string_view::npos;
}

constexpr std::string_view Digits = "0123456789";

// The note number a copy's name gives after the collection's prefix: "12.note", "12.2.note"
// for one written beside another, or the earlier version's "<path hash>-12.note".
std::optional<std::string> noteOfName(std::string_view rest) {
    constexpr std::string_view ext = ".note";
    if (!rest.ends_with(ext)) {
        return std::nullopt;
    }
    rest.remove_suffix(ext.size());
    if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
        if (!allOf(rest.substr(0, dash), "0123456789abcdef")) {
            return std::nullopt;
        }
        rest.remove_prefix(dash + 1);
    } else if (const std::size_t dot = rest.find('.'); dot != std::string_view::npos) {
        if (!allOf(rest.substr(dot + 1), Digits)) {
            return std::nullopt;
        }
        rest = rest.substr(0, dot);
    }
    return allOf(rest, Digits) ? std::optional<std::string>(rest) : std::nullopt;
}

InOutError lastError() {
    return InOutError::fromErrno(errno);
}

// The folder and the ones above it, the last one private.
void makeFolder(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        ::mkdir(folder.substr(0, slash).c_str(), 0700);
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw lastError();
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        throw lastError();
    }
    // Another user's folder, or one open to others, would let them read what was typed.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        throw InOutError(InOutError::AccessDenied);
    }
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        throw lastError();
    }
}

std::string encode(const RecoveryCopy& copy) {
    const FileStamp& s = copy.stamp;
    std::ostringstream out;
    out << Magic << "collection " << copy.collection.size() << '\n'
        << copy.collection << '\n'
        << "note " << copy.note << '\n'
        << "keyword " << copy.keyword.size() << '\n'
        << copy.keyword << '\n'
        << "base ";
    if (copy.base) {
        out << copy.base->size() << '\n' << *copy.base << '\n';
    } else {
        out << "unknown\n";
    }
    out << "born ";
    if (copy.born) {
        out << *copy.born << '\n';
    } else {
        out << "unknown\n";
    }
    out << "stamp " << (s.exists ? 1 : 0) << ' ' << s.device << ' ' << s.inode << ' ' << s.size
        << ' ' << s.seconds << ' ' << s.nanoseconds << ' ' << s.changeSeconds << ' '
        << s.changeNanoseconds << '\n'
        << "saving " << (copy.savingInPlace ? "in-place" : "no") << '\n'
        << "text " << copy.text.size() << '\n'
        << copy.text;
    return out.str();
}

[[noreturn]] void notACopy() {
    throw InOutError(InOutError::ReadBeyondEnd);
}

// Reads "word <bytes>\n" and returns what follows the word.
std::string line(std::istringstream& in, std::string_view word) {
    std::string got;
    if (!std::getline(in, got) || !got.starts_with(std::string(word) + " ")) {
        notACopy();
    }
    return got.substr(word.size() + 1);
}

std::string countedBytes(std::istringstream& in, const std::string& count, bool lineAfter) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(count.c_str(), &end, 10);
    if (count.empty() || *end != '\0' || n > (1U << 26)) {
        notACopy();
    }
    std::string bytes(n, '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(n))) {
        notACopy();
    }
    if (lineAfter && in.get() != '\n') {
        notACopy();
    }
    return bytes;
}

std::string counted(std::istringstream& in, std::string_view word, bool lineAfter) {
    return countedBytes(in, line(in, word), lineAfter);
}

RecoveryCopy decode(const std::string& bytes) {
    const bool old = bytes.starts_with(OldMagic);
    const bool version2 = bytes.starts_with(Version2Magic);
    if (!old && !version2 && !bytes.starts_with(Magic)) {
        notACopy();
    }
    std::istringstream in(bytes.substr(Magic.size()));
    RecoveryCopy copy;
    copy.collection = counted(in, "collection", true);
    copy.note = line(in, "note");
    // It names a file in the collection: a number and nothing else.
    if (copy.note.size() > 10 || !allOf(copy.note, "0123456789")) {
        notACopy();
    }
    if (!old && !version2) {
        copy.keyword = counted(in, "keyword", true);
    }
    if (!old) {
        if (const std::string base = line(in, "base"); base != "unknown") {
            copy.base = countedBytes(in, base, true);
        }
        if (const std::string born = line(in, "born"); born != "unknown") {
            char* end = nullptr;
            copy.born = std::strtoll(born.c_str(), &end, 10);
            if (born.empty() || *end != '\0') {
                notACopy();
            }
        }
    }
    std::istringstream stamp(line(in, "stamp"));
    int exists = 0;
    FileStamp& s = copy.stamp;
    if (!(stamp >> exists >> s.device >> s.inode >> s.size >> s.seconds >> s.nanoseconds >>
          s.changeSeconds >> s.changeNanoseconds)) {
        notACopy();
    }
    s.exists = exists != 0;
    const std::string saving = line(in, "saving");
    if (saving != "in-place" && saving != "no") {
        notACopy();
    }
    copy.savingInPlace = saving == "in-place";
    copy.text = counted(in, "text", false);
    if (in.peek() != std::char_traits<char>::eof()) {
        notACopy();
    }
    return copy;
}

// A copy's temporary file that a kill left behind: one being written now is never that old.
void removeIfStale(int dirFd, const char* name) {
    constexpr long MinAgeSeconds = 60;
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid() && std::time(nullptr) - st.st_mtime > MinAgeSeconds) {
        ::unlinkat(dirFd, name, 0);
    }
}

// A copy holds one note's text, the bytes it was kept against and a few lines about it;
// anything longer is not one.
constexpr std::size_t MaxCopyBytes = std::size_t{1} << 20;

// Reads a copy, which must be a regular file of this user, not a link to one: another user's
// file in our folder is none of ours to put into a note.
RecoveryCopy readOpen(ReadOnlyFile& opened, const std::string& file) {
    if (!opened.isOpen()) {
        opened.throwFailure();
    }
    if (opened.status().st_uid != ::geteuid()) {
        throw InOutError(InOutError::AccessDenied);
    }
    std::string bytes(MaxCopyBytes, '\0');
    std::size_t got = 0;
    if (const int err = opened.read(bytes.data(), bytes.size(), got); err != 0) {
        throw InOutError::fromErrno(err);
    }
    bytes.resize(got);
    RecoveryCopy copy = decode(bytes);
    copy.file = file;
    return copy;
}

constexpr ReadOnlyFile::Options NoLinks{.followLinks = false};

}  // namespace

std::optional<long long> bornOf(const std::string& path, const FileStamp& stamp) {
    struct statx sx {};
    if (!stamp.exists ||
        ::statx(AT_FDCWD, systemPath(path), AT_STATX_DONT_SYNC, STATX_INO | STATX_BTIME, &sx) !=
            0 ||
        (sx.stx_mask & STATX_BTIME) == 0 || sx.stx_ino != stamp.inode ||
        ::makedev(sx.stx_dev_major, sx.stx_dev_minor) != stamp.device) {
        return std::nullopt;
    }
    return static_cast<long long>(sx.stx_btime.tv_sec) * 1000000000LL + sx.stx_btime.tv_nsec;
}

std::string defaultFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return std::string(state) + "/korvani/recovery";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/state/korvani/recovery";
    }
    return {};
}

Collection identify(const std::string& dir) {
    struct stat st {};
    if (::stat(systemPath(dir), &st) != 0) {
        throw lastError();
    }
    char resolved[PATH_MAX];
    return {::realpath(dir.c_str(), resolved) != nullptr ? std::string(resolved) : dir, st.st_dev,
            st.st_ino};
}

Collection identify(const RunState& state) {
    const std::string dir = state.startDir.empty() ? "." : state.startDir;
    struct stat st {};
    if (state.folderFd >= 0 && ::fstat(state.folderFd, &st) == 0) {
        return {dir, st.st_dev, st.st_ino};
    }
    return identify(dir);
}

std::string copyPath(const std::string& folder, const Collection& collection,
                     std::string_view note) {
    return folder + "/" + prefixOf(collection) + std::string(note) + ".note";
}

std::string freeCopyPath(const std::string& folder, const Collection& collection,
                         std::string_view note) {
    // One window per collection at a time writes copies, so a name free now stays free.
    std::string path = copyPath(folder, collection, note);
    struct stat st {};
    for (int n = 2; ::lstat(path.c_str(), &st) == 0; ++n) {
        path = folder + "/" + prefixOf(collection) + std::string(note) + "." + std::to_string(n) +
               ".note";
    }
    if (errno != ENOENT) {
        throw lastError();
    }
    return path;
}

bool isCopyName(const std::string& folder, const Collection& collection, std::string_view note,
                const std::string& file) {
    const std::string start = folder + "/" + prefixOf(collection) + std::string(note);
    if (!file.starts_with(start) || !file.ends_with(".note")) {
        return false;
    }
    const std::string_view middle =
        std::string_view(file).substr(start.size(), file.size() - start.size() - 5);
    return middle.empty() || (middle.starts_with('.') && allOf(middle.substr(1), Digits));
}

void write(const std::string& folder, const Collection& collection, const RecoveryCopy& copy,
           const std::string& file) {
    makeFolder(folder);
    const std::string path = file.empty() ? copyPath(folder, collection, copy.note) : file;
    writeFileAtomically(FileOps::system(), path, encode(copy), {}, 0600);
}

RecoveryCopy read(const std::string& file) {
    ReadOnlyFile opened(FileOps::system(), file, NoLinks);
    return readOpen(opened, file);
}

RefusedFolder::RefusedFolder(const std::string& folder)
    : PlatformError("Unsaved changes kept in " + folder +
                    " are not read: that folder is not yours alone (another user owns it or may "
                    "write in it).") {}

void tellRefusedOnce(const RefusedFolder& refused, UserDialogs& dialogs) {
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) {
        std::fprintf(stderr, "korvani: %s\n", refused.what());
        dialogs.tell(MessageKind::Warning, refused.what());
    }
}

std::vector<RecoveryCopy> copiesOf(const std::string& folder, const Collection& collection,
                                   std::optional<std::string_view> only) {
    std::vector<RecoveryCopy> copies;
    if (folder.empty()) {
        return copies;
    }
    // The folder itself, not a link to one, and looked at through what was opened.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
        if (errno == ENOENT) {
            return copies;
        }
        throw RefusedFolder(folder);
    }
    struct stat st {};
    if (::fstat(dirFd, &st) != 0 || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(dirFd);
        throw RefusedFolder(folder);
    }
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        throw RefusedFolder(folder);
    }
    const std::string prefix = prefixOf(collection);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        // A temporary file of a write that was killed: ".<copy>.<digits>.tmp", or
        // "<copy>.<pid>.tmp" as older versions named them.
        if (name.ends_with(".tmp") &&
            (name.starts_with(prefix) ||
             (name.starts_with('.') && name.substr(1).starts_with(prefix)))) {
            removeIfStale(dirFd, entry->d_name);
            continue;
        }
        if (!name.starts_with(prefix)) {
            continue;
        }
        const auto note = noteOfName(name.substr(prefix.size()));
        if (!note || (only && *note != *only)) {
            continue;
        }
        ReadOnlyFile opened(FileOps::system(), dirFd, entry->d_name, NoLinks);
        if (!opened.isOpen()) {
            continue;
        }
        try {
            RecoveryCopy copy = readOpen(opened, folder + "/" + std::string(name));
            // The copy names the note its file is named after, or it is no copy of ours.
            if (copy.note == *note) {
                copies.push_back(std::move(copy));
            }
        } catch (const PlatformError&) {
        }
    }
    ::closedir(dir);
    return copies;
}

void remove(const std::string& file) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        throw lastError();
    }
}

namespace {
int firstRow(const KeyCatalog& catalog, std::string_view note) {
    for (int row = 0; row < catalog.count(); ++row) {
        if (catalog.noteText(row) == note) {
            return row;
        }
    }
    return -1;
}
}  // namespace

std::string noteName(const KeyCatalog& catalog, const RecoveryCopy& copy) {
    std::vector<std::string_view> keywords;
    for (int row = 0; row < catalog.count(); ++row) {
        if (catalog.noteText(row) == copy.note) {
            if (!copy.keyword.empty() && catalog.keyword(row) == copy.keyword) {
                return "\"" + copy.keyword + "\"";
            }
            keywords.push_back(catalog.keyword(row));
        }
    }
    if (keywords.empty()) {
        return "\"note " + copy.note + "\"";
    }
    // A note filed under many keywords is named by a few: the box stays readable.
    constexpr std::size_t Named = 4;
    if (keywords.size() == 1) {
        return "\"" + std::string(keywords[0]) + "\"";
    }
    std::string name = "filed under ";
    const std::size_t shown = keywords.size() > Named + 1 ? Named : keywords.size();
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) {
            name += i + 1 == keywords.size() ? " and " : ", ";
        }
        name += "\"" + std::string(keywords[i]) + "\"";
    }
    if (shown < keywords.size()) {
        name += " and " + std::to_string(keywords.size() - shown) + " other keywords";
    }
    return name;
}

void sortForOffer(std::vector<RecoveryCopy>& copies, const KeyCatalog& catalog) {
    const auto key = [&catalog](const RecoveryCopy& c) {
        const int row = firstRow(catalog, c.note);
        // A note's copies in the order they were made: the one kept first has the shortest name.
        return std::make_tuple(row < 0 ? INT_MAX : row, std::atoll(c.note.c_str()), c.note,
                               c.file.size(), c.file);
    };
    std::stable_sort(
        copies.begin(), copies.end(),
        [&key](const RecoveryCopy& a, const RecoveryCopy& b) { return key(a) < key(b); });
}

std::string offerQuestion(std::string_view name) {
    return "Korvani ended without saving your changes to the note " + std::string(name) +
           ". Open the note with those changes?";
}

std::string keptOnOpeningQuestion(std::string_view name) {
    return "Changes to the note " + std::string(name) +
           " that Korvani could not save are still kept. Open the note with those changes? No "
           "lets them go; Cancel opens the note as it was saved and keeps them.";
}

std::string letGoMessage(std::string_view name) {
    return "The kept changes to the note " + std::string(name) + " were let go.";
}

namespace {

// The note's bytes as they are now, or nothing when it cannot be read whole up to limit (gone,
// not a file, longer).
std::optional<std::string> bytesOf(const RecoveryCopy& copy, RunState& state, std::size_t limit,
                                   FileStamp& now) {
    try {
        return NoteFile::readRaw(state.notePath(copy.note), *state.fs, limit, &now);
    } catch (const PlatformError&) {
        return std::nullopt;
    }
}

bool sameFile(const FileStamp& a, const FileStamp& b) {
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

}  // namespace

bool stillItsNote(const RecoveryCopy& copy, RunState& state) {
    FileStamp now;
    try {
        now = FileStamp::ofPath(*state.fs, state.notePath(copy.note));
    } catch (const PlatformError&) {
        return false;
    }
    if (!copy.stamp.exists || !now.exists) {
        return copy.stamp.exists == now.exists;
    }
    // The same inode is the same file only if it was not freed and given to a new file since.
    if (sameFile(now, copy.stamp) &&
        (!copy.born || bornOf(state.notePath(copy.note), now) == copy.born)) {
        return true;
    }
    if (!copy.base) {
        return false;
    }
    const auto bytes = bytesOf(copy, state, copy.base->size(), now);
    return bytes && *bytes == *copy.base;
}

std::string unmatchedQuestion(const RecoveryCopy& copy) {
    return "Korvani ended without saving text typed into note " + copy.note + " of " +
           copy.collection +
           ", and that note is no longer the one it was typed into. Keep the text as a new note?";
}

std::string keepAsNewNote(const RecoveryCopy& copy, RunState& state, KeyCatalog& catalog,
                          int* row) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    std::string keyword = std::string("Recovered text ") + date;
    for (int n = 2; catalog.containsExact(keyword); ++n) {
        keyword = std::string("Recovered text ") + date + " " + std::to_string(n);
    }
    const std::int32_t added = takeNoteNumber(state);
    NoteFile::save(state.notePath(std::to_string(added)), copy.text, *state.fs);
    const int at = addKeywordEntry(state, catalog, keyword, std::to_string(added));
    if (row != nullptr) {
        *row = at;
    }
    remove(copy.file);
    return keyword;
}

std::string overtakenQuestion(std::string_view name) {
    return "The note " + std::string(name) +
           " was being saved when Korvani ended, and another program has changed it since, so "
           "the save was not finished. Open the note with the text that was being saved?";
}

bool onlyTheInterruptedSave(const RecoveryCopy& copy, RunState& state) {
    const std::string& text = copy.text;
    if (!copy.base) {
        // Nothing to tell a torn write by: only a note untouched since the copy, or still
        // missing, is the save's to finish.
        try {
            return FileStamp::ofPath(*state.fs, state.notePath(copy.note)) == copy.stamp;
        } catch (const PlatformError&) {
            return false;
        }
    }
    const std::string& base = *copy.base;
    FileStamp now;
    const auto bytes = bytesOf(copy, state, std::max(base.size(), text.size()), now);
    if (!bytes || !sameFile(now, copy.stamp) ||
        (copy.born && bornOf(state.notePath(copy.note), now) != copy.born)) {
        return false;
    }
    const std::string& f = *bytes;
    std::size_t k = 0;
    while (k < f.size() && k < text.size() && f[k] == text[k]) {
        ++k;
    }
    if (k == text.size() && f.size() == text.size()) {
        return true;  // written in full
    }
    // The write goes from the front over the old bytes, which the room taken for the new text
    // may have lengthened with zeros (or the write itself, as far as it got); the file is cut
    // to the new length only once the write is done.
    if (f.size() != base.size() && f.size() != std::max(base.size(), text.size()) &&
        f.size() != std::max(base.size(), k)) {
        return false;
    }
    for (std::size_t i = k; i < f.size(); ++i) {
        if (f[i] != (i < base.size() ? base[i] : '\0')) {
            return false;
        }
    }
    return true;
}

InterruptedSaves completeInterruptedSaves(std::vector<RecoveryCopy> copies, RunState& state,
                                          const KeyCatalog& catalog, UserDialogs& dialogs) {
    InterruptedSaves left;
    for (RecoveryCopy& copy : copies) {
        if (!copy.savingInPlace) {
            left.others.push_back(std::move(copy));
            continue;
        }
        if (!onlyTheInterruptedSave(copy, state)) {
            // Newer text of another program or a sync service: the user decides.
            left.overtaken.push_back(std::move(copy));
            continue;
        }
        try {
            NoteFile::save(state.notePath(copy.note), copy.text, *state.fs);
            remove(copy.file);
        } catch (const std::exception& e) {
            dialogs.tell(MessageKind::Error, e.what());
            continue;
        }
        dialogs.tell(MessageKind::Information,
                     "The note " + noteName(catalog, copy) +
                         " was being saved when Korvani ended; the save has been completed.");
    }
    return left;
}

void reportFailureOnce(const std::string& why) {
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) {
        std::fprintf(stderr,
                     "korvani: unsaved changes cannot be kept in a recovery copy: %s; editing "
                     "goes on\n",
                     why.c_str());
    }
}

}  // namespace korvani::Recovery
