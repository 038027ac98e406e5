/*
 * Turns failure codes into the text of an InOutError. The public constructor takes a classic code
 * and looks its message up; fromErrno first translates errno values into classic codes, and keeps
 * those it has no match for as they are.
 */
#include "storage/Errors.h"

#include <cerrno>

namespace korvani {

std::string inOutMessage(int code) {
    switch (code) {
        case InOutError::FileNotFound:
            return "File not found";
        case InOutError::PathNotFound:
            return "Path not found";
        case InOutError::TooManyOpenFiles:
            return "Too many open files";
        case InOutError::AccessDenied:
            return "File access denied";
        case InOutError::ReadBeyondEnd:
            return "Read beyond end of file";
        case InOutError::DiskFull:
            return "Disk full";
        default:
            return "I/O error " + std::to_string(code);
    }
}

InOutError::InOutError(int code) : PlatformError(inOutMessage(code)), code_(code) {}

InOutError InOutError::fromErrno(int err) {
    switch (err) {
        case ENOENT:
            return InOutError(FileNotFound);
        // Some part of the path used as a directory is not one.
        case ENOTDIR:
            return InOutError(PathNotFound);
        case EMFILE:
        case ENFILE:
            return InOutError(TooManyOpenFiles);
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case ETXTBSY:
            return InOutError(AccessDenied);
        case ENOSPC:
        case EDQUOT:
            return InOutError(DiskFull);
        // On Linux EIO is 5, the same number as AccessDenied: here it reads "I/O error 5", not
        // "File access denied".
        default:
            // errno values are not the classic codes, so never let one pass for another.
            return InOutError(err, "I/O error " + std::to_string(err));
    }
}

}  // namespace korvani
