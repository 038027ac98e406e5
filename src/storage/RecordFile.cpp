#include "storage/RecordFile.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "storage/Errors.h"
#include "storage/FileIo.h"
#include "storage/Paths.h"
#include "storage/ReadOnlyFile.h"
#include "storage/TextEncoding.h"

namespace korvani {

std::array<unsigned char, TKeyRecord::Size> TKeyRecord::encode() const {
    std::array<unsigned char, Size> out{};
    auto n = static_cast<std::uint32_t>(noteNumber);
    out[0] = static_cast<unsigned char>(n & 0xFF);
    out[1] = static_cast<unsigned char>((n >> 8) & 0xFF);
    out[2] = static_cast<unsigned char>((n >> 16) & 0xFF);
    out[3] = static_cast<unsigned char>((n >> 24) & 0xFF);
    // In UTF-8 the cut comes at a character's end, so the record holds no part of one.
    std::size_t len = collectionEncoding().cutAt(keyword, MaxKeyword);
    out[4] = static_cast<unsigned char>(len);
    std::copy_n(keyword.data(), len, out.begin() + 5);
    return out;
}

TKeyRecord::View TKeyRecord::view(const unsigned char* bytes) {
    std::uint32_t n =
        static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
        (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    // The length byte comes from disk and can be as high as 255; the cap keeps the view inside the
    // record's keyword bytes.
    std::size_t len = std::min<std::size_t>(bytes[4], MaxKeyword);
    return {static_cast<std::int32_t>(n),
            std::string_view(reinterpret_cast<const char*>(bytes + 5), len)};
}

TKeyRecord TKeyRecord::decode(const unsigned char* bytes) {
    const View v = view(bytes);
    return TKeyRecord{v.noteNumber, std::string(v.keyword)};
}

RecordFile::RecordFile(FileOps& fs) : fs_(&fs) {}

// Goes round close(), which can throw, since an exception must not leave a destructor.
RecordFile::~RecordFile() {
    if (fd_ >= 0) {
        closeQuietly(*fs_, fd_);
    }
}

void RecordFile::openExisting(const std::string& path) {
    close();
    // Opened for writing, so only through links of this user or root, and without waiting:
    // a FIFO must not hold up the open before fstat shows that it holds no records.
    const std::string target = followFinalLinks(*fs_, path);
    const int fd =
        fs_->open(systemPath(target), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // ELOOP: a link took the file's place since it was looked at; ENXIO: a socket.
        const int err = errno;
        throw err == ELOOP || err == ENXIO ? InOutError(InOutError::AccessDenied)
                                           : InOutError::fromErrno(err);
    }
    // A device or a FIFO would swallow a record and look written; it is refused as a
    // directory is.
    struct stat st {};
    if (fs_->fstat(fd, &st) != 0) {
        const int err = errno;
        closeQuietly(*fs_, fd);
        throw InOutError::fromErrno(err);
    }
    if (!S_ISREG(st.st_mode)) {
        closeQuietly(*fs_, fd);
        throw InOutError(InOutError::AccessDenied);
    }
    fd_ = fd;
    pos_ = 0;
}

bool RecordFile::create(const std::string& path) {
    close();
    // Exclusive: a file or a link that took the name since it was found missing is never
    // emptied or followed.
    fd_ = fs_->open(systemPath(path), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        int err = errno;
        if (err == EEXIST) {
            return false;
        }
        // Creating can only miss the folder it goes in.
        throw err == ENOENT ? InOutError(InOutError::PathNotFound) : InOutError::fromErrno(err);
    }
    pos_ = 0;
    return true;
}

namespace {

std::int64_t fileLength(FileOps& fs, int fd) {
    struct stat st {};
    if (fs.fstat(fd, &st) != 0) {
        throw InOutError::fromErrno(errno);
    }
    return st.st_size;
}

}  // namespace

std::int64_t RecordFile::sizeInRecords() {
    return fileLength(*fs_, fd_) / static_cast<std::int64_t>(TKeyRecord::Size);
}

void RecordFile::seek(std::int64_t record) {
    if (record < 0) {
        throw InOutError(131);  // a negative position, as the classic "seek error" code
    }
    // Record 3 begins at byte 111. The file's length is not consulted, so a position past the end
    // shows up only in a later read.
    pos_ = record * static_cast<std::int64_t>(TKeyRecord::Size);
}

TKeyRecord RecordFile::read() {
    unsigned char buf[TKeyRecord::Size];
    if (fs_->lseek(fd_, pos_, SEEK_SET) < 0) {
        throw InOutError::fromErrno(errno);
    }
    std::size_t got = 0;
    if (int err = readUpTo(*fs_, fd_, buf, sizeof buf, got); err != 0) {
        throw InOutError::fromErrno(err);
    }
    if (got < sizeof buf) {
        throw InOutError(InOutError::ReadBeyondEnd);
    }
    pos_ += static_cast<std::int64_t>(sizeof buf);
    return TKeyRecord::decode(buf);
}

void RecordFile::write(const TKeyRecord& record) {
    auto bytes = record.encode();
    if (fs_->lseek(fd_, pos_, SEEK_SET) < 0) {
        throw InOutError::fromErrno(errno);
    }
    // A failed append is cut back to this length: with 74 bytes on disk and 10 of the new record
    // written, the file returns from 84 to 74. A failed overwrite within the old length is not
    // cut, as that would drop the records after it.
    const std::int64_t before = fileLength(*fs_, fd_);
    if (int err = writeAll(*fs_, fd_, bytes.data(), bytes.size()); err != 0) {
        // Part of a record at the end would make every later load fail at it.
        if (pos_ + static_cast<std::int64_t>(bytes.size()) > before) {
            fs_->ftruncate(fd_, static_cast<off_t>(before));
        }
        throw InOutError::fromErrno(err);
    }
    pos_ += static_cast<std::int64_t>(bytes.size());
}

void RecordFile::sync() {
    if (fs_->fdatasync(fd_) != 0) {
        throw InOutError::fromErrno(errno);
    }
}

bool RecordFile::eof() {
    return pos_ >= fileLength(*fs_, fd_);
}

FileStamp RecordFile::stamp() {
    return FileStamp::ofOpen(*fs_, fd_);
}

void RecordFile::close() {
    if (fd_ >= 0) {
        int fd = fd_;
        // Cleared before the result is known, so that after a failed close the destructor does not
        // close the same number again, which another file may hold by then.
        fd_ = -1;
        if (fs_->close(fd) != 0) {
            throw InOutError::fromErrno(errno);
        }
    }
}

RawBytes RecordFile::readRemainingBytes(bool& fragment, const ReadAt& readAt) {
    std::int64_t length = fileLength(*fs_, fd_);
    const auto remaining = static_cast<std::size_t>(std::max<std::int64_t>(0, length - pos_));
    RawBytes bytes{std::unique_ptr<char[]>(new char[remaining]), 0};
    std::size_t got = 0;
    const int err = readAt ? readAt(*fs_, fd_, bytes.data.get(), remaining, pos_, got)
                           : readUpToAt(*fs_, fd_, bytes.data.get(), remaining, pos_, got);
    if (err != 0) {
        throw InOutError::fromErrno(err);
    }
    fragment = got % TKeyRecord::Size != 0;
    bytes.size = got - got % TKeyRecord::Size;
    pos_ += static_cast<std::int64_t>(bytes.size);
    return bytes;
}

RecordWritten writeRecordAt(FileOps& fs, const std::string& path, std::int64_t record,
                            const TKeyRecord& rec,
                            const std::function<void(const FileStamp&)>& check) {
    RecordFile file(fs);
    file.openExisting(path);
    if (check) {
        check(file.stamp());
    }
    if (record < 0) {
        record = file.sizeInRecords();
    }
    file.seek(record);
    try {
        file.write(rec);
        file.sync();
        RecordWritten written{record, file.stamp()};
        file.close();
        return written;
    } catch (const InOutError&) {
        // A network file system may report a failed flush or close for bytes that did arrive:
        // what the file holds now decides, so the list never differs from the disk.
        RecordWritten written{record, {}};
        if (recordHolds(fs, path, record, rec, written.stamp)) {
            return written;
        }
        throw;
    }
}

bool recordHolds(FileOps& fs, const std::string& path, std::int64_t position, const TKeyRecord& rec,
                 FileStamp& stamp) {
    if (position < 0) {
        return false;
    }
    ReadOnlyFile file(fs, path);
    unsigned char bytes[TKeyRecord::Size];
    std::size_t got = 0;
    if (!file.isOpen() ||
        file.readAt(bytes, sizeof bytes,
                    static_cast<off_t>(position * static_cast<std::int64_t>(TKeyRecord::Size)),
                    got) != 0 ||
        got != sizeof bytes) {
        return false;
    }
    stamp = FileStamp::of(file.status());
    const auto expected = rec.encode();
    return std::equal(expected.begin(), expected.end(), bytes);
}

}  // namespace korvani
