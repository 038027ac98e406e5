/*
 * Turns single read and write calls, which may move fewer bytes than asked, into transfers that
 * finish, reach the end of the file or stop with an errno as the return value. Both readers pass
 * their call as a lambda to one shared loop and differ only in whether the file position moves.
 */
#include "storage/FileIo.h"

#include <cerrno>

namespace korvani {

int writeAll(FileOps& fs, int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = fs.write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // Without this a write that kept returning 0 would loop forever, since size would never
        // shrink.
        if (n == 0) {
            return ENOSPC;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

namespace {

// Calls step(at) for the bytes still missing from at on, until size bytes or the end of the
// file; 0, or the errno that stopped it.
template <class Step>
int untilFullOrEnd(std::size_t size, std::size_t& got, Step step) {
    got = 0;
    while (got < size) {
        const ssize_t n = step(got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // End of file is a success with got below size, so a caller that needs it all must compare
        // the two.
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

int readUpTo(FileOps& fs, int fd, void* data, std::size_t size, std::size_t& got) {
    char* p = static_cast<char*>(data);
    return untilFullOrEnd(size, got,
                          [&](std::size_t at) { return fs.read(fd, p + at, size - at); });
}

int readUpToAt(FileOps& fs, int fd, void* data, std::size_t size, off_t offset, std::size_t& got) {
    char* p = static_cast<char*>(data);
    return untilFullOrEnd(size, got, [&](std::size_t at) {
        return fs.pread(fd, p + at, size - at, offset + static_cast<off_t>(at));
    });
}

void closeQuietly(FileOps& fs, int fd) {
    // close may overwrite the errno a caller is about to report.
    int saved = errno;
    fs.close(fd);
    errno = saved;
}

}  // namespace korvani
