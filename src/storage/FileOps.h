#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace korvani {

// The narrow door through which storage reaches the file system. The calls behave like their
// POSIX namesakes (-1 and errno on failure), so a test can replace any one of them with a
// failure and show what the caller does with it.
class FileOps {
public:
    virtual ~FileOps() = default;

    virtual int open(const char* path, int flags, mode_t mode = 0666);
    virtual int openat(int dirFd, const char* name, int flags, mode_t mode = 0666);
    virtual ssize_t read(int fd, void* buf, size_t count);
    virtual ssize_t pread(int fd, void* buf, size_t count, off_t offset);
    virtual ssize_t write(int fd, const void* buf, size_t count);
    virtual off_t lseek(int fd, off_t offset, int whence);
    virtual int fstat(int fd, struct stat* st);
    virtual int fsync(int fd);
    virtual int fdatasync(int fd);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);
    virtual int stat(const char* path, struct stat* st);
    virtual int lstat(const char* path, struct stat* st);
    virtual ssize_t readlink(const char* path, char* buf, size_t size);
    virtual int ftruncate(int fd, off_t length);
    virtual int fchmod(int fd, mode_t mode);
    virtual int fchown(int fd, uid_t owner, gid_t group);
    // As posix_fallocate: 0, or the error number (errno is set to it as well).
    virtual int fallocate(int fd, off_t length);

    // Whether the calls may be made from several threads at once. The real file system says
    // yes; a layer that replaces calls (a test's fault injector) says no unless it says so.
    virtual bool threadSafe() const { return false; }
    // Whether a reader may go around these calls and hand many of them to the kernel at once.
    // Only the real file system says yes, so a test's layer still sees every call.
    virtual bool kernelBatching() const { return false; }

    // The real file system.
    static FileOps& system();
};

}  // namespace korvani
