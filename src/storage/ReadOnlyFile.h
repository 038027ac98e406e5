#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "storage/Errors.h"
#include "storage/FileOps.h"

namespace korvani {

// A file opened to be read, kept open only when it is a regular file, and closed when the
// object goes. The open neither blocks nor takes a terminal, so a FIFO, a device or a socket
// under a file's name is refused at once rather than waited on.
class ReadOnlyFile {
public:
    // How the open ended, for a caller that tells the cases apart in its own words.
    enum class Outcome {
        Open,        // a regular file, open
        Missing,     // nothing has that name
        BadName,     // the name holds a NUL byte: the system would read another one
        OpenFailed,  // error() says why
        StatFailed,  // opened, but fstat failed: error() says why
        NotRegular,  // a folder, FIFO, device or socket
    };

    struct Options {
        // False: a symbolic link at the end of the path is refused (OpenFailed, ELOOP).
        bool followLinks = true;
        // While the process or the system has no descriptor left, the open is tried again, a
        // little later each time, as long as this lasts; the wait comes off it.
        std::chrono::nanoseconds* patience = nullptr;
    };

    ReadOnlyFile(FileOps& fs, const std::string& path, Options options);
    ReadOnlyFile(FileOps& fs, const std::string& path) : ReadOnlyFile(fs, path, Options{}) {}
    // name inside the folder open as folderFd.
    ReadOnlyFile(FileOps& fs, int folderFd, const std::string& name, Options options);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool isOpen() const { return outcome_ == Outcome::Open; }
    bool missing() const { return outcome_ == Outcome::Missing; }
    Outcome outcome() const { return outcome_; }
    // The errno of a failed open or fstat; 0 otherwise.
    int error() const { return error_; }
    // Why it is not open, as the user is told it: "File not found", "File access denied"
    // (also for anything that is not a regular file), or as InOutError::fromErrno says.
    InOutError failure() const;
    [[noreturn]] void throwFailure() const { throw failure(); }
    // The message a failed open with err gives, for a reader that opens files its own way.
    static InOutError openFailure(int err);

    int fd() const { return fd_; }
    FileOps& fs() const { return fs_; }
    // What fstat said when the file was opened.
    const struct stat& status() const { return st_; }
    std::size_t size() const { return st_.st_size > 0 ? static_cast<std::size_t>(st_.st_size) : 0; }

    // Reads on until size bytes or the end of the file, over short reads and EINTR; got says
    // how many arrived. 0, or the errno that stopped it.
    int read(void* data, std::size_t size, std::size_t& got);
    // The same from offset on, without moving the file position.
    int readAt(void* data, std::size_t size, off_t offset, std::size_t& got);
    // Appends the rest of the file to out, to its end whatever fstat said, but never more than
    // limit bytes in all: tooLarge says there was more. 0, or the errno that stopped it.
    int readToEnd(std::string& out, std::size_t limit, bool& tooLarge);

private:
    void check();

    FileOps& fs_;
    int fd_ = -1;
    int error_ = 0;
    Outcome outcome_ = Outcome::OpenFailed;
    struct stat st_ {};
};

}  // namespace korvani
