#pragma once

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "storage/FileOps.h"

namespace korvani::test {

// The real file system, except for the failures a test asks for:
// - failOn: one chosen call fails with a chosen errno; onPathsWith narrows the failure of the
//   calls that take a path to the paths holding that text;
// - failReading: opening exactly this path for reading fails with EACCES;
// - failRenameTo: a rename onto exactly this path (how every save replaces a file) fails with
//   ENOSPC.
class FailingFileOps : public FileOps {
public:
    enum class Call { None, Open, Write, Fsync, Rename, Lstat };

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
        return fail(Call::Open, path) ? -1 : FileOps::open(path, flags, mode);
    }
    ssize_t write(int fd, const void* buf, size_t count) override {
        ++writes;
        if (fail(Call::Write)) {
            return -1;
        }
        return FileOps::write(fd, buf, count);
    }
    int fsync(int fd) override { return fail(Call::Fsync) ? -1 : FileOps::fsync(fd); }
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
};

}  // namespace korvani::test
