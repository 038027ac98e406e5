/*
 * Passes file calls on to their system functions with the return value and errno unchanged; only
 * fallocate has to adapt. The base class does the forwarding, and a private subclass changes just
 * the two answers about threads and batching. Callers go through virtual calls, so a derived class
 * can replace one call and inherit the others.
 */
#include "storage/FileOps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace korvani {

// mode counts only when flags may create a file, and the umask still cuts it down.
int FileOps::open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
int FileOps::openat(int dirFd, const char* name, int flags, mode_t mode) {
    return ::openat(dirFd, name, flags, mode);
}
ssize_t FileOps::read(int fd, void* buf, size_t count) {
    return ::read(fd, buf, count);
}
ssize_t FileOps::pread(int fd, void* buf, size_t count, off_t offset) {
    return ::pread(fd, buf, count, offset);
}
ssize_t FileOps::write(int fd, const void* buf, size_t count) {
    return ::write(fd, buf, count);
}
off_t FileOps::lseek(int fd, off_t offset, int whence) {
    return ::lseek(fd, offset, whence);
}
int FileOps::fstat(int fd, struct stat* st) {
    return ::fstat(fd, st);
}
int FileOps::fsync(int fd) {
    return ::fsync(fd);
}
int FileOps::fdatasync(int fd) {
    return ::fdatasync(fd);
}
int FileOps::close(int fd) {
    return ::close(fd);
}
int FileOps::rename(const char* from, const char* to) {
    return ::rename(from, to);
}
int FileOps::unlink(const char* path) {
    return ::unlink(path);
}
int FileOps::stat(const char* path, struct stat* st) {
    return ::stat(path, st);
}

int FileOps::lstat(const char* path, struct stat* st) {
    return ::lstat(path, st);
}
ssize_t FileOps::readlink(const char* path, char* buf, size_t size) {
    return ::readlink(path, buf, size);
}
int FileOps::ftruncate(int fd, off_t length) {
    return ::ftruncate(fd, length);
}
int FileOps::fchmod(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}
int FileOps::fchown(int fd, uid_t owner, gid_t group) {
    return ::fchown(fd, owner, group);
}
int FileOps::fallocate(int fd, off_t length) {
    // posix_fallocate returns its error number without setting errno, so it is copied there;
    // success sets errno to 0.
    int err = ::posix_fallocate(fd, 0, length);
    errno = err;
    return err;
}

namespace {

class SystemFileOps final : public FileOps {
public:
    bool threadSafe() const override { return true; }
    bool kernelBatching() const override { return true; }
};

}  // namespace

FileOps& FileOps::system() {
    // Built once on first use, even when several threads arrive together; callers share this
    // object and do not own it.
    static SystemFileOps real;
    return real;
}

}  // namespace korvani
