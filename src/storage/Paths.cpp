#include "storage/Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <random>
#include <utility>
#include <vector>

#include "storage/Errors.h"
#include "storage/FileIo.h"
#include "storage/FileOps.h"
#include "storage/FileStamp.h"

namespace korvani {

std::string joinPath(std::string_view dir, std::string_view name) {
    std::string out(dir);
    if (!out.empty() && out.back() != '/') {
        out += '/';
    }
    out += name;
    return out;
}

const char* systemPath(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        throw InOutError(InOutError::FileNotFound);
    }
    return path.c_str();
}

bool pathExists(FileOps& fs, const std::string& path) {
    struct stat st {};
    // The name itself counts, as for an exclusive create: a dangling link still takes it.
    if (fs.lstat(systemPath(path), &st) == 0) {
        return true;
    }
    if (errno == ENOENT || errno == ENOTDIR) {
        return false;
    }
    // Unknown is neither answer: the caller stops rather than guess.
    throw InOutError::fromErrno(errno);
}

std::string currentDirectory() {
    std::vector<char> buf(4096);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) {
            throw InOutError::fromErrno(errno);
        }
        buf.resize(buf.size() * 2);
    }
    return std::string(buf.data());
}

namespace {

std::string directoryOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string temporaryNameFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    auto slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    auto salt = seed ^ static_cast<unsigned>(::getpid()) ^ (counter++ * 2654435761u) ^
                static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    return dir + "." + base + "." + std::to_string(salt % 1000000u) + ".tmp";
}

// Root could have made or changed any file anyway, so its links are as good as our own.
bool trustedOwner(uid_t owner) {
    return owner == ::geteuid() || owner == 0;
}

}  // namespace

std::string followFinalLinks(FileOps& fs, std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (fs.lstat(systemPath(path), &st) != 0) {
            if (errno == ENOENT) {
                return path;  // a new file, or the missing target of a link
            }
            throw InOutError::fromErrno(errno);
        }
        if (!S_ISLNK(st.st_mode)) {
            return path;
        }
        if (!trustedOwner(st.st_uid)) {
            throw InOutError(InOutError::AccessDenied);
        }
        std::string target(256, '\0');
        for (;;) {
            ssize_t n = fs.readlink(path.c_str(), target.data(), target.size());
            if (n < 0) {
                throw InOutError::fromErrno(errno);
            }
            if (static_cast<std::size_t>(n) < target.size()) {
                target.resize(static_cast<std::size_t>(n));
                break;
            }
            target.resize(target.size() * 2);
        }
        path =
            !target.empty() && target.front() == '/' ? target : joinPath(directoryOf(path), target);
    }
    throw InOutError::fromErrno(ELOOP);
}

namespace {

class Descriptor {
public:
    Descriptor(FileOps& fs, int fd) : fs_(fs), fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            closeQuietly(fs_, fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, so a failure of the close itself is seen.
    int close() {
        int fd = fd_;
        fd_ = -1;
        return fs_.close(fd);
    }

private:
    FileOps& fs_;
    int fd_;
};

// The rename is only durable once the folder's entry is on disk too. A file system that
// cannot flush a folder has still done the rename, so this is best effort.
void flushDirectory(FileOps& fs, const std::string& dir) {
    int fd = fs.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fs.fsync(fd);
        closeQuietly(fs, fd);
    }
}

// Whether the file at path now holds exactly bytes, for a save whose close failed after the data
// went out: a network or FUSE file system may report a write-back error for data that still
// arrived. stamp is then the file's as it is now, from the descriptor that read it.
bool fileHolds(FileOps& fs, const std::string& path, std::string_view bytes, FileStamp& stamp) {
    const int fd = fs.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    std::string held(bytes.size() + 1, '\0');
    std::size_t got = 0;
    const bool read = fs.fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      static_cast<std::size_t>(st.st_size) == bytes.size() &&
                      readUpToAt(fs, fd, held.data(), held.size(), 0, got) == 0;
    closeQuietly(fs, fd);
    if (!read || std::string_view(held.data(), got) != bytes) {
        return false;
    }
    stamp = FileStamp::of(st);
    return true;
}

// The close of a descriptor that wrote: an error from it counts only when the file does not
// hold what was written.
void closeWritten(FileOps& fs, Descriptor& written, const std::string& path, std::string_view bytes,
                  FileStamp& stamp) {
    if (written.close() != 0) {
        const int err = errno;
        if (!fileHolds(fs, path, bytes, stamp)) {
            throw InOutError::fromErrno(err);
        }
    }
}

// Used only when the folder refuses a temporary file although the file itself may be
// written: the bytes go straight into it. The room is taken first, so a full disk fails
// before the old text is touched.
FileStamp writeInPlace(FileOps& fs, Descriptor& target, const std::string& path,
                       std::string_view bytes) {
    const int fd = target.get();
    if (!bytes.empty() && fs.fallocate(fd, static_cast<off_t>(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != EINVAL) {
        throw InOutError::fromErrno(errno);
    }
    if (fs.lseek(fd, 0, SEEK_SET) < 0) {
        throw InOutError::fromErrno(errno);
    }
    if (int err = writeAll(fs, fd, bytes.data(), bytes.size()); err != 0) {
        throw InOutError::fromErrno(err);
    }
    if (fs.ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || fs.fsync(fd) != 0) {
        throw InOutError::fromErrno(errno);
    }
    FileStamp written = FileStamp::ofOpen(fs, fd);
    closeWritten(fs, target, path, bytes, written);
    return written;
}

bool refusedByFolder(int err) {
    return err == EACCES || err == EPERM;
}

}  // namespace

FileStamp writeFileAtomically(FileOps& fs, const std::string& requested, std::string_view bytes,
                              const std::function<void()>& beforeInPlace) {
    const std::string path = followFinalLinks(fs, requested);

    // Opening the file for writing asks the system whether we may write it at all; the rename
    // below would replace a file its owner made read-only. A link that took the file's place
    // since it was looked at is not followed.
    Descriptor target(fs,
                      fs.open(systemPath(path), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat old {};
    if (target.get() >= 0) {
        if (fs.fstat(target.get(), &old) != 0) {
            throw InOutError::fromErrno(errno);
        }
        if (!S_ISREG(old.st_mode)) {
            throw InOutError(InOutError::AccessDenied);
        }
    } else if (errno == ELOOP) {
        throw InOutError(InOutError::AccessDenied);
    } else if (errno != ENOENT) {
        throw InOutError::fromErrno(errno);
    }
    const bool existed = target.get() >= 0;

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = temporaryNameFor(path);
        fd = fs.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            if (existed && refusedByFolder(errno)) {
                if (beforeInPlace) {
                    beforeInPlace();
                }
                return writeInPlace(fs, target, path, bytes);
            }
            throw InOutError::fromErrno(errno);
        }
    }
    if (fd < 0) {
        throw InOutError::fromErrno(EEXIST);
    }
    Descriptor out(fs, fd);

    auto fail = [&](int err) {
        fs.unlink(temp.c_str());
        throw InOutError::fromErrno(err);
    };
    if (existed) {
        // Owner and group only where we may set them; the permission bits always, unmasked.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            fs.fchown(fd, old.st_uid, old.st_gid);
        }
        if (fs.fchmod(fd, old.st_mode & 07777) != 0) {
            fail(errno);
        }
    }
    if (int err = writeAll(fs, fd, bytes.data(), bytes.size()); err != 0) {
        fail(err);
    }
    if (fs.fsync(fd) != 0) {
        fail(errno);
    }
    if (fs.rename(temp.c_str(), path.c_str()) != 0) {
        fail(errno);
    }
    // Taken from the descriptor that wrote, after the rename (which sets the change time): the
    // path may already name another program's file.
    FileStamp written = FileStamp::ofOpen(fs, fd);
    closeWritten(fs, out, path, bytes, written);
    flushDirectory(fs, directoryOf(path));
    return written;
}

namespace {

// ".<base>.<digits>.tmp" -> base, or empty when the name is not of that shape.
std::string_view temporaryBase(std::string_view name) {
    constexpr std::string_view suffix = ".tmp";
    if (name.size() < 1 + suffix.size() || name.front() != '.' || !name.ends_with(suffix)) {
        return {};
    }
    name = name.substr(1, name.size() - 1 - suffix.size());
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    auto digits = name.substr(dot + 1);
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return {};
    }
    return name.substr(0, dot);
}

}  // namespace

void forEachFolderName(const std::string& dir, const std::function<void(std::string_view)>& each) {
    DIR* d = dir.find('\0') == std::string::npos ? ::opendir(dir.c_str()) : nullptr;
    if (d == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(d)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            each(name);
        }
    }
    ::closedir(d);
}

StaleTemporarySweep::StaleTemporarySweep(FileOps& fs, std::string dir,
                                         std::function<bool(std::string_view base)> ownsBase,
                                         long minAgeSeconds)
    : fs_(fs),
      dir_(std::move(dir)),
      ownsBase_(std::move(ownsBase)),
      minAgeSeconds_(minAgeSeconds) {}

StaleTemporarySweep::~StaleTemporarySweep() {
    if (stream_ != nullptr) {
        ::closedir(stream_);
    }
}

bool StaleTemporarySweep::step(std::size_t maxEntries) {
    if (done_) {
        return true;
    }
    if (stream_ == nullptr) {
        stream_ = dir_.find('\0') == std::string::npos ? ::opendir(dir_.c_str()) : nullptr;
        if (stream_ == nullptr) {
            done_ = true;
            return true;
        }
    }
    const std::time_t now = std::time(nullptr);
    for (std::size_t read = 0; read < maxEntries; ++read) {
        const dirent* entry = ::readdir(stream_);
        if (entry == nullptr) {
            ::closedir(stream_);
            stream_ = nullptr;
            done_ = true;
            return true;
        }
        if (seen_) {
            seen_(entry->d_name);
        }
        const std::string_view base = temporaryBase(entry->d_name);
        if (base.empty() || !ownsBase_(base)) {
            continue;
        }
        const std::string path = joinPath(dir_, entry->d_name);
        struct stat st {};
        // Only our own: in a shared folder another user's file of that name is theirs.
        if (fs_.lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            now - st.st_mtime >= minAgeSeconds_) {
            fs_.unlink(path.c_str());
        }
    }
    return false;
}

}  // namespace korvani
