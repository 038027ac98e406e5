#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/FileOps.h"
#include "storage/NoteFile.h"

namespace korvani {

// Reads the notes of one folder a batch at a time, for a search that looks at each text once.
// On the real file system a batch's opens, reads and closes go to the kernel together
// (io_uring), which spares most of the system calls; where the kernel refuses that, or fs is
// another layer, each file is read through fs in turn. Either way every file ends as
// NoteFile::readRaw would end on it. A reader's descriptors belong to the thread that made it,
// which must also destroy it. Each thread keeps its ring and buffers for its next reader.
// Short of descriptors, a batch opens as many files at once as the table has room for; with
// room for none, the reader gives back its own and goes one by one, an open waiting a while
// for other threads to give theirs back. Only a file that still cannot be opened fails.
// Sets up the calling thread's ring and buffers for the readers it will make, so its first batch
// does not wait for them; for a thread that is about to read notes.
void prepareNoteReading();

class NoteBatchReader {
public:
    static constexpr std::size_t MaxBatch = 16;

    NoteBatchReader(std::string folder, FileOps& fs, std::size_t limit = NoteFile::MaxLoadBytes);
    ~NoteBatchReader();
    NoteBatchReader(const NoteBatchReader&) = delete;
    NoteBatchReader& operator=(const NoteBatchReader&) = delete;

    // Reads the files named (at most MaxBatch names of files in the folder).
    void read(const std::vector<std::string>& names);
    // The raw bytes of the i-th file of the last read, good until the next read; throws the
    // PlatformError readRaw would have thrown for it.
    std::string_view bytes(std::size_t i) const;

    // Whether the batches go to the kernel together.
    bool batched() const;

private:
    struct Slot {
        NoteFile::RawRead how = NoteFile::RawRead::CannotOpen;
        std::size_t got = 0;
        std::string path;  // for the message, made only on a failure
    };

    bool readTogether(const std::vector<std::string>& names);
    bool readRound(const std::vector<std::string>& names, const unsigned* which, unsigned count,
                   bool* lacked, unsigned& opened);
    template <class Kernel>
    NoteFile::RawRead lookAt(Kernel& kernel, int fd, int got, unsigned i);
    void readOne(const std::vector<std::string>& names, std::size_t i);
    // Gives back the folder's descriptor and the ring's: the rest goes one by one.
    void stopBatching();
    char* buffer(std::size_t i) const { return buffers_ + i * (limit_ + 1); }

    const std::string folder_;
    FileOps& fs_;
    const std::size_t limit_;
    bool borrowed_ = false;  // the thread's buffers and ring, else buffers of its own
    std::unique_ptr<char[]> own_;
    char* buffers_ = nullptr;  // MaxBatch of limit + 1 bytes, never cleared
    Slot slots_[MaxBatch];
    int folderFd_ = -1;           // open while the batches go to the kernel
    bool shortReadEnds_ = false;  // a first read short of a page's end is the file's end
    unsigned width_ = MaxBatch;   // files open at once at most: what the table had room for
    std::chrono::nanoseconds patience_ = NoteFile::DescriptorPatience;  // for opens one by one
};

}  // namespace korvani
