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
        if (n == 0) {
            return ENOSPC;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int readUpTo(FileOps& fs, int fd, void* data, std::size_t size, std::size_t& got) {
    char* p = static_cast<char*>(data);
    got = 0;
    while (got < size) {
        ssize_t n = fs.read(fd, p + got, size - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

void closeQuietly(FileOps& fs, int fd) {
    int saved = errno;
    fs.close(fd);
    errno = saved;
}

}  // namespace korvani
