#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/FileOps.h"
#include "storage/FileStamp.h"

namespace korvani {

// Plain-text note files, "<number>.dbs" in the start directory, CR LF lines.
namespace NoteFile {

constexpr std::size_t MaxLoadBytes = 32758;

// "12" -> "12.dbs"
std::string fileName(std::string_view noteNumber);
std::string fileName(std::int32_t noteNumber);

// CR LF stays, a lone CR or LF becomes CR LF; a NUL ends the text.
std::string normalize(std::string_view raw);

// Reads path into buffer. Returns true when the buffer changed (false when the file's text
// equals what the buffer held). Throws PlatformError "Cannot open file <path>" or
// "Text greater than 32K"; the buffer is untouched on failure.
bool load(const std::string& path, std::string& buffer, FileOps& fs = FileOps::system());

// Reads a file once and returns its raw bytes (at most MaxLoadBytes), with the same failures
// as load. For callers that search the text without keeping it.
// A reader that converts the bytes afterwards may allow more than a note holds (limit).
// stamp, when given, receives the stamp of the file read, from the descriptor that read it.
std::string readRaw(const std::string& path, FileOps& fs = FileOps::system(),
                    std::size_t limit = MaxLoadBytes, FileStamp* stamp = nullptr);

// The steps of readRaw, for a reader that opens, reads and closes files its own way and must
// end as readRaw would.
enum class RawRead { Done, CannotOpen, TooLarge };
// After the open: a regular file of at most limit bytes.
RawRead checkOpened(const struct stat& st, std::size_t limit);
// Reads on into buffer (limit + 1 bytes of room) after the got bytes already there, until the
// size fstat gave (expected) has arrived; one read at least unless readOnce says a read was
// already made. Leaves fd open.
RawRead readRest(FileOps& fs, int fd, std::size_t expected, char* buffer, std::size_t limit,
                 std::size_t& got, bool readOnce);
// The PlatformError readRaw throws for how it ended.
[[noreturn]] void throwFailed(RawRead how, const std::string& path);
// How long a reader waits in all for a descriptor when the process or the system has none
// left (other threads give theirs back) before it counts a file as one it cannot open.
constexpr std::chrono::milliseconds DescriptorPatience{250};
// readRaw into buffer (limit + 1 bytes of room, not cleared first); got says how many arrived.
// A wait for a descriptor comes off patience; once it is spent, each open is tried once.
// opened, when given, receives what fstat said of the file before it was read.
RawRead readRawInto(const std::string& path, FileOps& fs, char* buffer, std::size_t limit,
                    std::size_t& got, std::chrono::nanoseconds& patience,
                    struct stat* opened = nullptr);

// Writes text byte for byte, replacing the old file only once the new one is complete.
// Throws PlatformError "Cannot create file <path>". Returns the stamp of the file written.
// beforeInPlace is as writeFileAtomically's.
FileStamp save(const std::string& path, std::string_view text, FileOps& fs = FileOps::system(),
               const std::function<void()>& beforeInPlace = {});

// Creates a new empty file; never empties an existing one (throws "Cannot create file").
void createEmpty(const std::string& path, FileOps& fs = FileOps::system());

// Removes the file; a missing file is no error. Other failures throw InOutError.
void remove(const std::string& path, FileOps& fs = FileOps::system());

}  // namespace NoteFile

// The note number a note file's name gives, for the names notes are saved under ("3.dbs").
std::optional<std::int32_t> noteNumberOfFileName(std::string_view name);

// Of the note numbers onDisk, those no row holds, in ascending order; noteAt(row) gives each of
// the rows' note numbers.
std::vector<std::int32_t> notesWithoutRows(std::vector<std::int32_t> onDisk, int rows,
                                           const std::function<std::int32_t(int row)>& noteAt);
}  // namespace korvani
