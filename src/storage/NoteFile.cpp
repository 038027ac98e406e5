/*
 * Reads, writes, creates and removes note files, and works out which notes on disk no row holds.
 * Loading runs from readRaw through readRawInto, which opens the file, checks its status and lets
 * readRest fetch the bytes; normalize then settles the line ends. Those inner steps report a
 * RawRead, which throwFailed turns into the message for the user. The last two functions touch no
 * file: one parses a file name back to its number, the other compares numbers with rows.
 */
#include "storage/NoteFile.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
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
    // Room for one added byte in 32; a text with more lone line ends just makes the string grow.
    out.reserve(raw.size() + raw.size() / 32);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < raw.size() && raw[i + 1] == '\n') {
                // Skips the LF already written with its CR, or the pair would come out as two line
                // ends.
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
    // For a folder, pipe or device st_size does not say how many bytes a read would give, so the
    // limit could not be checked.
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
    // An expected size of 0 still gets one read, as the file may have grown since; readOnce then
    // prevents a second. With limit 10 there is room for 11 bytes, and an 11th makes the result
    // TooLarge.
    while (got < room && (got < expected || (got == 0 && !readOnce))) {
        const ssize_t n = fs.read(fd, buffer + got, room - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return RawRead::CannotOpen;
        }
        readOnce = true;
        // The file ended before the expected size, as when it was cut short meanwhile; what
        // arrived still counts as Done.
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
    // Filled even when the size check or the read failed, but not when the open did.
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
    // Compares after normalizing, so a file with lone LFs equals a buffer holding the same lines
    // with CR LF.
    if (text == buffer) {
        return false;
    }
    buffer = std::move(text);
    return true;
}

FileStamp save(const std::string& path, std::string_view text, FileOps& fs,
               const std::function<void()>& beforeInPlace) {
    // InOutError is a PlatformError too, so its detail gives way to the one message; other
    // exceptions pass through.
    try {
        return writeFileAtomically(fs, path, text, beforeInPlace);
    } catch (const PlatformError&) {
        throw cannotCreate(path);
    }
}

void createEmpty(const std::string& path, FileOps& fs) {
    int fd = -1;
    // O_EXCL makes the existence test and the creation one step, so an existing file fails here
    // instead of being emptied. The NUL test comes first because c_str() would end at the NUL and
    // name another file.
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

namespace korvani {

std::optional<std::int32_t> noteNumberOfFileName(std::string_view name) {
    constexpr std::string_view ext = ".dbs";
    if (!name.ends_with(ext)) {
        return std::nullopt;
    }
    // The extension guarantees four characters, so name[0] exists. For "-12.dbs" the digits are
    // "12", 7 - 4 - 1 = 2 characters; for ".dbs" they are empty and the name is refused.
    const std::string_view digits =
        name.substr(name.starts_with('-') ? 1 : 0, name.size() - ext.size() - (name[0] == '-'));
    // Only the name a note is saved under: "03.dbs", "-0.dbs" or "+3.dbs" is some other file.
    if (digits.empty() || (digits[0] == '0' && (digits.size() > 1 || name[0] == '-'))) {
        return std::nullopt;
    }
    std::int32_t number = 0;
    const char* end = name.data() + name.size() - ext.size();
    // Parses from the start of name, sign included. The check below refuses leftovers, as in
    // "12a.dbs", and numbers beyond 32 bits, such as 2147483648.
    const auto [ptr, ec] = std::from_chars(name.data(), end, number);
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return number;
}

std::vector<std::int32_t> notesWithoutRows(std::vector<std::int32_t> onDisk, int rows,
                                           const std::function<std::int32_t(int row)>& noteAt) {
    // Sorted and without duplicates, each number has one place in filed, and the result comes out
    // ascending.
    std::sort(onDisk.begin(), onDisk.end());
    onDisk.erase(std::unique(onDisk.begin(), onDisk.end()), onDisk.end());
    if (onDisk.empty()) {
        return onDisk;
    }
    std::vector<char> filed(onDisk.size(), 0);
    const std::int64_t low = onDisk.front();
    // In 64 bits, since the span of int32 numbers can reach 4294967296.
    const std::int64_t span = static_cast<std::int64_t>(onDisk.back()) - low + 1;
    // Numbers 1, 2 and 5 span 5 and use the table; 1 and 1000000 span 1000000 against a bound of 4
    // * 2 + 1024 = 1032 and use the search below, which saves a huge, mostly empty table.
    if (span <= 4 * static_cast<std::int64_t>(onDisk.size()) + 1024) {
        // Numbers nearly always run densely: a flat table from number to place.
        std::vector<std::int32_t> placeOf(static_cast<std::size_t>(span), -1);
        for (std::size_t i = 0; i < onDisk.size(); ++i) {
            placeOf[static_cast<std::size_t>(onDisk[i] - low)] = static_cast<std::int32_t>(i);
        }
        for (int row = 0; row < rows; ++row) {
            // With 3, 5 and 9 on disk, low is 3 and span 7: a row holding 5 gives at 2 and marks
            // place 1, a row holding 4 finds -1, and a row holding 12 falls outside the table.
            const std::int64_t at = static_cast<std::int64_t>(noteAt(row)) - low;
            if (at >= 0 && at < span && placeOf[static_cast<std::size_t>(at)] >= 0) {
                filed[static_cast<std::size_t>(placeOf[static_cast<std::size_t>(at)])] = 1;
            }
        }
    } else {
        for (int row = 0; row < rows; ++row) {
            // noteAt may be called twice for a row and must give the same number both times.
            const auto it = std::lower_bound(onDisk.begin(), onDisk.end(), noteAt(row));
            if (it != onDisk.end() && *it == noteAt(row)) {
                filed[static_cast<std::size_t>(it - onDisk.begin())] = 1;
            }
        }
    }
    std::vector<std::int32_t> unfiled;
    for (std::size_t i = 0; i < onDisk.size(); ++i) {
        if (filed[i] == 0) {
            unfiled.push_back(onDisk[i]);
        }
    }
    return unfiled;
}

}  // namespace korvani
