#include "storage/AtomicWrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>

#include "storage/Errors.h"
#include "storage/FileIo.h"
#include "storage/Paths.h"
#include "storage/ReadOnlyFile.h"

namespace korvani {

namespace {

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
    ReadOnlyFile file(fs, path, {.followLinks = false});
    std::string held(bytes.size() + 1, '\0');
    std::size_t got = 0;
    if (!file.isOpen() || file.size() != bytes.size() ||
        file.readAt(held.data(), held.size(), 0, got) != 0 ||
        std::string_view(held.data(), got) != bytes) {
        return false;
    }
    stamp = FileStamp::of(file.status());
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
                              const std::function<void()>& beforeInPlace, mode_t newFileMode) {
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
        fd = fs.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newFileMode);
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

}  // namespace korvani
