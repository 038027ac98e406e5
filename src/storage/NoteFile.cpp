#include "storage/NoteFile.h"

#include <fcntl.h>

#include <cerrno>
#include <memory>

#include "storage/AtomicWrite.h"
#include "storage/Errors.h"
#include "storage/FileIo.h"
#include "storage/Paths.h"
#include "storage/ReadOnlyFile.h"
#include "storage/TextEncoding.h"
#include "storage/Windows1252.h"

namespace korvani::NoteFile {

namespace {

PlatformError cannotCreate(const std::string& path) {
    return PlatformError("Cannot create file " + toCollectionText(path));
}

}  // namespace

std::string fileName(std::string_view noteNumber) {
    return std::string(noteNumber) + ".dbs";
}

std::string fileName(std::int32_t noteNumber) {
    return std::to_string(noteNumber) + ".dbs";
}

std::string normalize(std::string_view raw) {
    auto nul = raw.find('\0');
    if (nul != std::string_view::npos) {
        raw = raw.substr(0, nul);
    }
    std::string out;
    out.reserve(raw.size() + raw.size() / 32);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < raw.size() && raw[i + 1] == '\n') {
                ++i;
            }
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

RawRead checkOpened(const struct stat& st, std::size_t limit) {
    if (!S_ISREG(st.st_mode)) {
        return RawRead::CannotOpen;
    }
    return st.st_size > static_cast<off_t>(limit) ? RawRead::TooLarge : RawRead::Done;
}

RawRead readRest(FileOps& fs, int fd, std::size_t expected, char* buffer, std::size_t limit,
                 std::size_t& got, bool readOnce) {
    // Ask for one byte more than allowed, so a file that grew since fstat shows it, and stop
    // once the size fstat gave has arrived.
    const std::size_t room = limit + 1;
    while (got < room && (got < expected || (got == 0 && !readOnce))) {
        const ssize_t n = fs.read(fd, buffer + got, room - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return RawRead::CannotOpen;
        }
        readOnce = true;
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return got > limit ? RawRead::TooLarge : RawRead::Done;
}

void throwFailed(RawRead how, const std::string& path) {
    if (how == RawRead::TooLarge) {
        throw PlatformError("Text greater than 32K");
    }
    throw PlatformError("Cannot open file " + toCollectionText(path));
}

RawRead readRawInto(const std::string& path, FileOps& fs, char* buffer, std::size_t limit,
                    std::size_t& got, std::chrono::nanoseconds& patience, struct stat* opened) {
    got = 0;
    const ReadOnlyFile file(fs, path, {.patience = &patience});
    if (!file.isOpen()) {
        return RawRead::CannotOpen;
    }
    RawRead how = checkOpened(file.status(), limit);
    if (how == RawRead::Done) {
        how = readRest(fs, file.fd(), file.size(), buffer, limit, got, false);
    }
    if (opened != nullptr) {
        *opened = file.status();
    }
    return how;
}

std::string readRaw(const std::string& path, FileOps& fs, std::size_t limit, FileStamp* stamp) {
    // Not zero-filled first: only what was read is kept.
    const std::unique_ptr<char[]> buffer(new char[limit + 1]);
    std::size_t got = 0;
    std::chrono::nanoseconds patience = DescriptorPatience;
    struct stat opened {};
    const RawRead how = readRawInto(path, fs, buffer.get(), limit, got, patience, &opened);
    if (how != RawRead::Done) {
        throwFailed(how, path);
    }
    if (stamp != nullptr) {
        // Before the read: a change made while it ran then shows as a change.
        *stamp = FileStamp::of(opened);
    }
    return std::string(buffer.get(), got);
}

bool load(const std::string& path, std::string& buffer, FileOps& fs) {
    std::string text = normalize(readRaw(path, fs));
    if (text == buffer) {
        return false;
    }
    buffer = std::move(text);
    return true;
}

FileStamp save(const std::string& path, std::string_view text, FileOps& fs,
               const std::function<void()>& beforeInPlace) {
    try {
        return writeFileAtomically(fs, path, text, beforeInPlace);
    } catch (const PlatformError&) {
        throw cannotCreate(path);
    }
}

void createEmpty(const std::string& path, FileOps& fs) {
    int fd = -1;
    if (path.find('\0') != std::string::npos ||
        (fd = fs.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)) < 0) {
        throw cannotCreate(path);
    }
    if (fs.close(fd) != 0) {
        throw cannotCreate(path);
    }
}

void remove(const std::string& path, FileOps& fs) {
    if (fs.unlink(systemPath(path)) != 0 && errno != ENOENT) {
        throw InOutError::fromErrno(errno);
    }
}

}  // namespace korvani::NoteFile
