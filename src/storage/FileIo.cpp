/*
 * Moves whole buffers through FileOps, whose calls may transfer less than asked. Errors come back
 * as errno values, not exceptions, so a caller checks the result before it relies on got. Both
 * reading functions share the loop in untilFullOrEnd; readUpToAt can also split its range among
 * threads and then join their counts.
 */
#include "storage/FileIo.h"

#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

namespace korvani {

int writeAll(FileOps& fs, int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = fs.write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) {
                // A signal came before any byte was written, so the same range is tried again.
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
        if (n == 0) {
            // The end of the file is a success; a got below size is what tells the caller.
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

int preadUpTo(FileOps& fs, int fd, char* p, std::size_t size, off_t offset, std::size_t& got) {
    return untilFullOrEnd(size, got, [&](std::size_t at) {
        return fs.pread(fd, p + at, size - at, offset + static_cast<off_t>(at));
    });
}

}  // namespace

int readUpTo(FileOps& fs, int fd, void* data, std::size_t size, std::size_t& got) {
    char* p = static_cast<char*>(data);
    return untilFullOrEnd(size, got, [&](std::size_t at) { return fs.read(fd, p + at, size - at); });
}

int readUpToAt(FileOps& fs, int fd, void* data, std::size_t size, off_t offset,
               std::size_t& got, unsigned parts) {
    char* p = static_cast<char*>(data);
    if (parts <= 1 || !fs.threadSafe()) {
        return preadUpTo(fs, fd, p, size, offset, got);
    }
    struct Piece {
        std::size_t from = 0;
        std::size_t size = 0;
        std::size_t got = 0;
        int err = 0;
    };
    std::vector<Piece> pieces(parts);
    for (unsigned i = 0; i < parts; ++i) {
        // Neighbours share a bound, so the pieces leave no gap or overlap: 10 bytes in 3 parts
        // start at 0, 3 and 6, with sizes 3, 3 and 4.
        pieces[i].from = size * i / parts;
        pieces[i].size = size * (i + 1) / parts - pieces[i].from;
    }
    const auto readPiece = [&](Piece& piece) {
        piece.err = preadUpTo(fs, fd, p + piece.from, piece.size,
                              offset + static_cast<off_t>(piece.from), piece.got);
    };
    {
        // The threads are joined when this block ends, so the counts are final before they are
        // added up, and the pieces outlive the references the threads hold.
        std::vector<std::jthread> helpers;
        for (unsigned i = 1; i < parts; ++i) {
            try {
                helpers.emplace_back([&readPiece, &piece = pieces[i]] { readPiece(piece); });
            } catch (const std::system_error&) {
                readPiece(pieces[i]);  // no thread to be had: this one reads it
            }
        }
        readPiece(pieces[0]);
    }
    got = 0;
    for (const Piece& piece : pieces) {
        // Pieces are checked in file order, so an error behind a short piece is not reported. With
        // sizes 3, 3, 4 and 3, 1, 0 bytes read, got ends as 4.
        if (piece.err != 0) {
            return piece.err;
        }
        got += piece.got;
        if (piece.got < piece.size) {
            break;  // the file ends here, or ended while the others read
        }
    }
    return 0;
}

void closeQuietly(FileOps& fs, int fd) {
    // A caller closing after a failure still needs the errno of that failure, which close could
    // overwrite.
    int saved = errno;
    fs.close(fd);
    errno = saved;
}

}  // namespace korvani
