/*
 * Opens a file, by path or inside an open folder, and keeps the descriptor only if fstat shows a
 * regular file. Both constructors refuse a NUL in the name, open through openWaitingForRoom and
 * leave the verdict to check(), which sets the outcome that failure() later turns into an error.
 * The read methods work on that descriptor, so callers ask isOpen() first.
 */
#include "storage/ReadOnlyFile.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "storage/FileIo.h"

namespace korvani {

namespace {

int flagsFor(const ReadOnlyFile::Options& options) {
    return O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (options.followLinks ? 0 : O_NOFOLLOW);
}

// Opens with open(); while the process or the system is out of descriptors, waits for some to
// be given back, a little longer each time, as long as patience lasts.
template <class Open>
int openWaitingForRoom(Open open, std::chrono::nanoseconds* patience) {
    // With 10 ms of patience the naps are 1, 2, 4 and then 3 ms, the last cut to what is left, and
    // one more try follows. The caller's own variable is reduced, so several opens can share one
    // allowance.
    std::chrono::nanoseconds pause = std::chrono::milliseconds(1);
    for (;;) {
        const int fd = open();
        if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || patience == nullptr ||
            *patience <= std::chrono::nanoseconds::zero()) {
            return fd;
        }
        const std::chrono::nanoseconds nap = std::min(pause, *patience);
        std::this_thread::sleep_for(nap);
        *patience -= nap;
        pause *= 2;
    }
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(FileOps& fs, const std::string& path, Options options) : fs_(fs) {
    if (path.find('\0') != std::string::npos) {
        outcome_ = Outcome::BadName;
        return;
    }
    fd_ = openWaitingForRoom([&] { return fs_.open(path.c_str(), flagsFor(options)); },
                             options.patience);
    check();
}

// folderFd is only borrowed: it is neither kept nor closed here.
ReadOnlyFile::ReadOnlyFile(FileOps& fs, int folderFd, const std::string& name, Options options)
    : fs_(fs) {
    if (name.find('\0') != std::string::npos) {
        outcome_ = Outcome::BadName;
        return;
    }
    fd_ = openWaitingForRoom([&] { return fs_.openat(folderFd, name.c_str(), flagsFor(options)); },
                             options.patience);
    check();
}

// Must directly follow the open, because it reads the errno that call left.
void ReadOnlyFile::check() {
    if (fd_ < 0) {
        error_ = errno;
        outcome_ = error_ == ENOENT ? Outcome::Missing : Outcome::OpenFailed;
        return;
    }
    // Asks about the descriptor, not the path, so the answer holds for the file opened even if its
    // name has since been given to another.
    if (fs_.fstat(fd_, &st_) != 0) {
        error_ = errno;
        outcome_ = Outcome::StatFailed;
    } else if (!S_ISREG(st_.st_mode)) {
        outcome_ = Outcome::NotRegular;
    } else {
        outcome_ = Outcome::Open;
        return;
    }
    closeQuietly(fs_, fd_);
    // Keeps the destructor from closing the same number again, which could by then belong to
    // another file.
    fd_ = -1;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) {
        closeQuietly(fs_, fd_);
    }
}

InOutError ReadOnlyFile::openFailure(int err) {
    // A socket is what gives ENXIO to a read-only open: not a file, as a FIFO is not.
    return err == ENXIO ? InOutError(InOutError::AccessDenied) : InOutError::fromErrno(err);
}

InOutError ReadOnlyFile::failure() const {
    switch (outcome_) {
        // BadName is answered here because no system call was made and error_ is still 0.
        case Outcome::Missing:
        case Outcome::BadName:
            return InOutError(InOutError::FileNotFound);
        case Outcome::NotRegular:
            return InOutError(InOutError::AccessDenied);
        case Outcome::OpenFailed:
        case Outcome::StatFailed:
        case Outcome::Open:
            break;
    }
    return openFailure(error_);
}

int ReadOnlyFile::read(void* data, std::size_t size, std::size_t& got) {
    return readUpTo(fs_, fd_, data, size, got);
}

int ReadOnlyFile::readAt(void* data, std::size_t size, off_t offset, std::size_t& got) {
    return readUpToAt(fs_, fd_, data, size, offset, got);
}

// Going over the limit also returns 0, so a caller has to test tooLarge as well as the result.
// Bytes already in out count towards limit.
int ReadOnlyFile::readToEnd(std::string& out, std::size_t limit, bool& tooLarge) {
    tooLarge = false;
    out.reserve(out.size() + std::min(size(), limit));
    char chunk[8192];
    for (;;) {
        std::size_t got = 0;
        if (const int err = read(chunk, sizeof chunk, got); err != 0) {
            return err;
        }
        out.append(chunk, got);
        if (out.size() > limit) {
            tooLarge = true;
            return 0;
        }
        // A chunk that is not full means the end: 20000 bytes arrive as 8192, 8192 and 3616. A
        // file of exactly 8192 takes a second round that gets 0.
        if (got < sizeof chunk) {
            return 0;
        }
    }
}

}  // namespace korvani
