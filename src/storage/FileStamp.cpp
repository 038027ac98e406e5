/*
 * Builds stamps from what stat or fstat reports; a missing path gives the default stamp, while any
 * other failure throws.
 */
#include "storage/FileStamp.h"

#include <sys/stat.h>

#include <cerrno>

#include "storage/Errors.h"
#include "storage/Paths.h"

namespace korvani {

FileStamp FileStamp::of(const struct stat& st) {
    // The order must match the fields of FileStamp; the leading true is exists.
    return {true,
            st.st_dev,
            st.st_ino,
            st.st_size,
            st.st_mtim.tv_sec,
            st.st_mtim.tv_nsec,
            st.st_ctim.tv_sec,
            st.st_ctim.tv_nsec};
}

FileStamp FileStamp::ofPath(FileOps& fs, const std::string& path) {
    struct stat st {};
    if (fs.stat(systemPath(path), &st) == 0) {
        return of(st);
    }
    // ENOTDIR means a parent in the path is no folder, so nothing can be there either.
    if (errno == ENOENT || errno == ENOTDIR) {
        return {};
    }
    throw InOutError::fromErrno(errno);
}

FileStamp FileStamp::ofOpen(FileOps& fs, int fd) {
    struct stat st {};
    if (fs.fstat(fd, &st) != 0) {
        throw InOutError::fromErrno(errno);
    }
    return of(st);
}

}  // namespace korvani
