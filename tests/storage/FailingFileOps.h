#pragma once

#include <cerrno>
#include <string>

#include "storage/FileOps.h"

namespace korvani::test {

// The real file system, except that one chosen call fails with a chosen errno.
class FailingFileOps : public FileOps {
public:
    enum class Call { None, Open, Write, Fsync, Rename };

    void failOn(Call call, int err = EIO) {
        call_ = call;
        err_ = err;
    }
    int writes = 0;

    int open(const char* path, int flags, mode_t mode) override {
        return fail(Call::Open) ? -1 : FileOps::open(path, flags, mode);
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
        return fail(Call::Rename) ? -1 : FileOps::rename(from, to);
    }

private:
    bool fail(Call call) {
        if (call_ != call) {
            return false;
        }
        errno = err_;
        return true;
    }
    Call call_ = Call::None;
    int err_ = EIO;
};

}  // namespace korvani::test
