#pragma once

#include <cstddef>
#include <string_view>

namespace korvani {

// A file's bytes mapped read-only, for a reader that only looks at them: no memory of their
// own to fill, no copy. They stay the file's: a change another program makes shows in them, and
// a look past the end of a file another program cut short, or at a page the disk cannot give,
// raises SIGBUS, which a process that maps must be ready for (see guardMappedReads).
class MappedBytes {
public:
    MappedBytes() = default;
    ~MappedBytes();
    MappedBytes(MappedBytes&& other) noexcept;
    MappedBytes& operator=(MappedBytes&& other) noexcept;
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;

    // Maps the first size bytes of the open file fd, its pages made at once. False, mapping
    // nothing, where the system will not map it.
    bool map(int fd, std::size_t size);
    std::string_view view() const { return {data_, size_}; }

private:
    void unmap();

    const char* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
};

// From now on a SIGBUS in this process writes message to standard error and ends the process
// with exitStatus, at once: for a program that maps files and writes nothing, where a file cut
// short under it is a failure to report, not a crash. message is copied.
void guardMappedReads(std::string_view message, int exitStatus);
// Puts back what a SIGBUS did before.
void unguardMappedReads();

}  // namespace korvani
