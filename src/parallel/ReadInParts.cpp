#include "parallel/ReadInParts.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

#include "storage/FileIo.h"

namespace korvani {
namespace {

// Fresh memory costs a fault a page on first touch, each a trip into the kernel that waits for
// any thread being started meanwhile; one call makes the whole pages of a piece at once. Only a
// hint: where the kernel cannot, the read touches them as before.
void makePages(char* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto to = (reinterpret_cast<std::uintptr_t>(data) + size) / page * page;
    if (page > 0 && to > from) {
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    }
#else
    static_cast<void>(data);
    static_cast<void>(size);
#endif
}

int readIntoFreshMemory(FileOps& fs, int fd, char* data, std::size_t size, off_t offset,
                        std::size_t& got) {
    makePages(data, size);
    return readUpToAt(fs, fd, data, size, offset, got);
}

}  // namespace

int readUpToAtInParts(FileOps& fs, int fd, void* data, std::size_t size, off_t offset,
                      std::size_t& got, unsigned parts) {
    char* p = static_cast<char*>(data);
    if (parts <= 1 || !fs.threadSafe()) {
        return readIntoFreshMemory(fs, fd, p, size, offset, got);
    }
    struct Piece {
        std::size_t from = 0;
        std::size_t size = 0;
        std::size_t got = 0;
        int err = 0;
    };
    std::vector<Piece> pieces(parts);
    for (unsigned i = 0; i < parts; ++i) {
        pieces[i].from = size * i / parts;
        pieces[i].size = size * (i + 1) / parts - pieces[i].from;
    }
    const auto readPiece = [&](Piece& piece) {
        piece.err = readIntoFreshMemory(fs, fd, p + piece.from, piece.size,
                                        offset + static_cast<off_t>(piece.from), piece.got);
    };
    {
        // Threads of their own rather than the crew's: a crew helper has its own descriptor
        // table and cannot read through fd.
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

}  // namespace korvani
