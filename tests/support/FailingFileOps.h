#pragma once

#include <fcntl.h>

#include <cerrno>
#include <set>
#include <string>
#include <string_view>

#include "storage/FileOps.h"

namespace korvani::test {

// The real file system, except for the failures a test asks for:
// - failOn: one chosen call fails with a chosen errno; onPathsWith narrows the failure to the
//   paths holding that text, and for the calls on a descriptor to the files opened by such a
//   path;
// - failReading: opening exactly this path for reading fails with EACCES;
// - failRenameTo: a rename onto exactly this path (how every save replaces a file) fails with
//   ENOSPC.
class FailingFileOps : public FileOps {
public:
    enum class Call { None, Open, Write, Fsync, Fdatasync, Close, Rename, Lstat };

    void failOn(Call call, int err = EIO) {
        call_ = call;
        err_ = err;
    }
    void onPathsWith(std::string text) { pathFilter_ = std::move(text); }

    std::string failReading;
    std::string failRenameTo;
    int writes = 0;

    int open(const char* path, int flags, mode_t mode) override {
        if (!failReading.empty() && failReading == path && (flags & O_ACCMODE) == O_RDONLY) {
            errno = EACCES;
            return -1;
        }
        if (fail(Call::Open, path)) {
            return -1;
        }
        const int fd = FileOps::open(path, flags, mode);
        if (fd >= 0 && !pathFilter_.empty() &&
            std::string_view(path).find(pathFilter_) != std::string_view::npos) {
            filtered_.insert(fd);
        }
        return fd;
    }
    ssize_t write(int fd, const void* buf, size_t count) override {
        ++writes;
        if (failOnFile(Call::Write, fd)) {
            return -1;
        }
        return FileOps::write(fd, buf, count);
    }
    int fsync(int fd) override { return failOnFile(Call::Fsync, fd) ? -1 : FileOps::fsync(fd); }
    int fdatasync(int fd) override {
        return failOnFile(Call::Fdatasync, fd) ? -1 : FileOps::fdatasync(fd);
    }
    // The descriptor is closed all the same, as the system does when close reports an error.
    int close(int fd) override {
        const bool failing = failOnFile(Call::Close, fd);
        filtered_.erase(fd);
        const int result = FileOps::close(fd);
        return failing ? -1 : result;
    }
    int rename(const char* from, const char* to) override {
        if (!failRenameTo.empty() && failRenameTo == to) {
            errno = ENOSPC;
            return -1;
        }
        return fail(Call::Rename, to) ? -1 : FileOps::rename(from, to);
    }
    int lstat(const char* path, struct stat* st) override {
        return fail(Call::Lstat, path) ? -1 : FileOps::lstat(path, st);
    }

private:
    bool failOnFile(Call call, int fd) {
        if (call_ != call || (!pathFilter_.empty() && filtered_.count(fd) == 0)) {
            return false;
        }
        errno = err_;
        return true;
    }
    bool fail(Call call, std::string_view path = {}) {
        if (call_ != call ||
            (!pathFilter_.empty() && path.find(pathFilter_) == std::string_view::npos)) {
            return false;
        }
        errno = err_;
        return true;
    }
    Call call_ = Call::None;
    int err_ = EIO;
    std::string pathFilter_;
    std::set<int> filtered_;
};

}  // namespace korvani::test
