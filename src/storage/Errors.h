#pragma once

#include <stdexcept>
#include <string>

namespace korvani {

// A failure the user is told about; what() is the exact text shown in the Error box.
class PlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file operation that failed with an input/output error. The code follows the classic
// numbering the messages come from (2 file not found, 5 access denied, 100 read past end,
// 101 disk full); anything else is reported as "I/O error %d".
class InOutError : public PlatformError {
public:
    explicit InOutError(int code);
    int code() const { return code_; }

    static constexpr int FileNotFound = 2;
    static constexpr int PathNotFound = 3;
    static constexpr int TooManyOpenFiles = 4;
    static constexpr int AccessDenied = 5;
    static constexpr int ReadBeyondEnd = 100;
    static constexpr int DiskFull = 101;

    // Maps an errno value to the code and message the user sees.
    static InOutError fromErrno(int err);

private:
    InOutError(int code, const std::string& message) : PlatformError(message), code_(code) {}
    int code_;
};

// A row asked of a list that has no such row (also: no row selected).
class ListIndexError : public PlatformError {
public:
    ListIndexError() : PlatformError("List index out of bounds") {}
};

std::string inOutMessage(int code);

}  // namespace korvani
