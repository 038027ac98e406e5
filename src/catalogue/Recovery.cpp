/*
 * Keeps a note's unsaved text on disk and brings it back at a later start. write puts an encoded
 * copy in a temporary file and renames it into place; copiesOf lists the folder, has read decode
 * each candidate and keeps those whose name and contents agree on collection and note.
 * completeInterruptedSaves finishes the saves marked as in progress and returns the rest, which
 * sortForOffer can order. encode and decode must change together, since fields are read in the
 * order they are written.
 */
#include "catalogue/Recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

#include "storage/Errors.h"
#include "storage/FileIo.h"
#include "storage/FileOps.h"
#include "storage/NoteFile.h"

namespace korvani::Recovery {
namespace {

constexpr std::string_view Magic = "korvani recovery 1\n";

std::string hex(unsigned long long value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%llx", value);
    return buffer;
}

// FNV-1a: a name for the path that fits in a file name whatever the path holds.
unsigned long long pathHash(std::string_view path) {
    unsigned long long h = 14695981039346656037ULL;
    for (const char c : path) {
        // The cast keeps a byte above 127 from being sign-extended into the upper bits. Copies are
        // found again by this hash, so it must not change between runs.
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    return h;
}

// Device 2049 and inode 255 give "801-ff-", then the path's hash. The closing dash keeps a short
// hash from matching the start of a longer one.
std::string prefixOf(const Collection& c) {
    return hex(static_cast<unsigned long long>(c.device)) + "-" +
           hex(static_cast<unsigned long long>(c.inode)) + "-" + hex(pathHash(c.path)) + "-";
}

InOutError lastError() {
    return InOutError::fromErrno(errno);
}

// The folder and the ones above it, the last one private.
void makeFolder(const std::string& folder) {
    // For "/a/b/c" this makes "/a" and "/a/b". Results are ignored because a folder that exists
    // already fails too; a real failure shows when the last folder is made.
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        ::mkdir(folder.substr(0, slash).c_str(), 0700);
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw lastError();
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
    // test below.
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

// The path and the text follow their byte counts, so both may hold line breaks: two lines of three
// letters are written as "text 7" and seven bytes.
std::string encode(const RecoveryCopy& copy) {
    const FileStamp& s = copy.stamp;
    std::ostringstream out;
    out << Magic << "collection " << copy.collection.size() << '\n'
        << copy.collection << '\n'
        << "note " << copy.note << '\n'
        << "stamp " << (s.exists ? 1 : 0) << ' ' << s.device << ' ' << s.inode << ' ' << s.size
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

std::string counted(std::istringstream& in, std::string_view word, bool lineAfter) {
    const std::string count = line(in, word);
    char* end = nullptr;
    const unsigned long long n = std::strtoull(count.c_str(), &end, 10);
    // "12x" leaves end on the x and is refused. A count too big for the type comes back as
    // ULLONG_MAX and fails the limit of 67108864, which is tested before the buffer is allocated.
    if (count.empty() || *end != '\0' || n > (1U << 26)) {
        notACopy();
    }
    std::string bytes(n, '\0');
    // A short read sets failbit, so a copy cut off inside its text is refused, not returned
    // shortened. "text 0" passes and gives an empty text.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(n))) {
        notACopy();
    }
    if (lineAfter && in.get() != '\n') {
        notACopy();
    }
    return bytes;
}

RecoveryCopy decode(const std::string& bytes) {
    if (!bytes.starts_with(Magic)) {
        notACopy();
    }
    std::istringstream in(bytes.substr(Magic.size()));
    RecoveryCopy copy;
    copy.collection = counted(in, "collection", true);
    // Ten digits are enough for the largest 32-bit number, 2147483647; a sign is refused.
    copy.note = line(in, "note");
    // It names a file in the collection: a number and nothing else.
    if (copy.note.empty() || copy.note.size() > 10 ||
        !std::all_of(copy.note.begin(), copy.note.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
        notACopy();
    }
    // The line gets a stream of its own, so a missing number fails here and cannot be taken from
    // the next line.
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
void removeIfStale(const std::string& file) {
    constexpr long MinAgeSeconds = 60;
    struct stat st {};
    // Links and other users' files are left alone. At exactly 60 seconds a file stays; at 61 it
    // goes.
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        std::time(nullptr) - st.st_mtime > MinAgeSeconds) {
        ::unlink(file.c_str());
    }
}

}  // namespace

std::string defaultFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative path would depend on the current directory, and the next start could look
    // elsewhere, so it counts as unset.
    if (state != nullptr && state[0] == '/') {
        return std::string(state) + "/korvani/recovery";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/state/korvani/recovery";
    }
    return {};
}

// realpath resolves links and "..", so one folder reached by two spellings gets the same path, and
// with it the same copy names.
Collection identify(const std::string& dir) {
    char resolved[PATH_MAX];
    struct stat st {};
    if (::realpath(dir.c_str(), resolved) == nullptr || ::stat(resolved, &st) != 0) {
        throw lastError();
    }
    return {resolved, st.st_dev, st.st_ino};
}

std::string copyPath(const std::string& folder, const Collection& collection,
                     std::string_view note) {
    return folder + "/" + prefixOf(collection) + std::string(note) + ".note";
}

void write(const std::string& folder, const Collection& collection, const RecoveryCopy& copy) {
    makeFolder(folder);
    const std::string path = copyPath(folder, collection, copy.note);
    // The process id keeps two running programs off each other's temporary file. It lies beside
    // the final file because rename cannot cross file systems.
    const std::string temporary = path + "." + std::to_string(::getpid()) + ".tmp";
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        throw lastError();
    }
    // Up to the rename a failure costs only the temporary file; an earlier copy of the note stays
    // as it was.
    try {
        const std::string bytes = encode(copy);
        if (const int err = writeAll(FileOps::system(), fd, bytes.data(), bytes.size()); err != 0) {
            throw InOutError::fromErrno(err);
        }
        // The bytes must reach the disk before the rename, or a power cut could leave the final
        // name on an incomplete file.
        if (::fsync(fd) != 0) {
            throw lastError();
        }
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    // A failed close skips the rename. The error is taken before unlink, which may overwrite
    // errno.
    if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const InOutError error = lastError();
        ::unlink(temporary.c_str());
        throw error;
    }
    // This makes the rename itself last through a power cut. The copy is already in place, so a
    // failure here is not reported.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

RecoveryCopy read(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        throw lastError();
    }
    // A copy holds one note's text and a few lines about it; anything longer is not one.
    std::string bytes(std::size_t{1} << 20, '\0');
    // A copy whose text runs past the buffer falls short of its own count in decode and is
    // refused.
    std::size_t got = 0;
    const int err = readUpTo(FileOps::system(), fd, bytes.data(), bytes.size(), got);
    ::close(fd);
    if (err != 0) {
        throw InOutError::fromErrno(err);
    }
    bytes.resize(got);
    RecoveryCopy copy = decode(bytes);
    copy.file = file;
    return copy;
}

std::vector<RecoveryCopy> copiesOf(const std::string& folder, const Collection& collection) {
    std::vector<RecoveryCopy> copies;
    DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (dir == nullptr) {
        return copies;
    }
    const std::string prefix = prefixOf(collection);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.starts_with(prefix) && name.ends_with(".tmp")) {
            removeIfStale(folder + "/" + std::string(name));
            continue;
        }
        if (!name.starts_with(prefix) || !name.ends_with(".note")) {
            continue;
        }
        // A copy that cannot be read or decoded is skipped and stays on disk; the others are still
        // returned.
        try {
            RecoveryCopy copy = read(folder + "/" + std::string(name));
            // The name is a hash of the path: the copy itself says which collection it is.
            if (copy.collection == collection.path &&
                copyPath(folder, collection, copy.note) == copy.file) {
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

std::string noteName(const KeyCatalog& catalog, std::string_view note) {
    const int row = firstRow(catalog, note);
    return row < 0 ? "note " + std::string(note) : std::string(catalog.keyword(row));
}

void sortForOffer(std::vector<RecoveryCopy>& copies, const KeyCatalog& catalog) {
    const auto key = [&catalog](const RecoveryCopy& c) {
        const int row = firstRow(catalog, c.note);
        // INT_MAX puts notes without a keyword after every real row. Among those the number
        // decides, so 9 comes before 12, which comparing text would reverse; the text itself
        // separates "7" from "07".
        return std::make_tuple(row < 0 ? INT_MAX : row, std::atoll(c.note.c_str()), c.note);
    };
    std::stable_sort(
        copies.begin(), copies.end(),
        [&key](const RecoveryCopy& a, const RecoveryCopy& b) { return key(a) < key(b); });
}

std::string offerQuestion(std::string_view name) {
    return "Korvani ended without saving your changes to the note \"" + std::string(name) +
           "\". Open the note with those changes?";
}

std::vector<RecoveryCopy> completeInterruptedSaves(std::vector<RecoveryCopy> copies,
                                                   RunState& state, const KeyCatalog& catalog,
                                                   UserDialogs& dialogs) {
    std::vector<RecoveryCopy> left;
    for (RecoveryCopy& copy : copies) {
        if (!copy.savingInPlace) {
            left.push_back(std::move(copy));
            continue;
        }
        try {
            // The note is written before its copy is removed. A crash between the two leaves the
            // copy, and the next start writes the same text again.
            NoteFile::save(state.notePath(copy.note), copy.text, *state.fs);
            remove(copy.file);
        } catch (const std::exception& e) {
            dialogs.tell(MessageKind::Error, e.what());
            // The copy is left out of the result, so it is not offered as an ordinary unsaved
            // change while its file waits for the next start.
            continue;
        }
        dialogs.tell(MessageKind::Information,
                     "The note \"" + noteName(catalog, copy.note) +
                         "\" was being saved when Korvani ended; the save has been completed.");
    }
    return left;
}

void reportFailureOnce(const std::string& why) {
    // exchange returns the old value in one step, so of several threads failing together just one
    // prints.
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) {
        std::fprintf(stderr,
                     "korvani: unsaved changes cannot be kept in a recovery copy: %s; editing "
                     "goes on\n",
                     why.c_str());
    }
}

}  // namespace korvani::Recovery
