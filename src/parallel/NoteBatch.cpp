#include "parallel/NoteBatch.h"

#include <fcntl.h>
#include <liburing.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "parallel/BatchKernel.h"
#include "storage/Paths.h"

namespace korvani {

using NoteFile::RawRead;

namespace {

// Room for a batch of one kind of request, twice over.
constexpr unsigned RingEntries = 2 * NoteBatchReader::MaxBatch;

// The smallest page the page cache is made of on any machine: larger pages end on its
// multiples too.
constexpr int CachePageBytes = 4096;

// Whether the folder's file system reads from the local page cache, whose reads come back short
// only at the end of the file or where the cache stops, on a page's end. Network and FUSE file
// systems (NFS, SMB, direct I/O) may answer any read short, and an overlay is as its lower layer:
// there a short read says nothing of the end.
bool readsFromPageCache(int folderFd) {
    struct statfs st {};
    if (::fstatfs(folderFd, &st) != 0) {
        return false;
    }
    switch (static_cast<std::uint32_t>(st.f_type)) {
        case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case F2FS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case RAMFS_MAGIC:
            return true;
        default:
            return false;
    }
}

// io_uring and the system calls, called direct rather than through BatchKernel: a call through
// a vtable is checked by the sanitizer, whose check itself wants descriptors, and the readers
// run where there are none to spare.
class SystemKernel {
public:
    int setUp(unsigned entries, unsigned& features) {
        // A ring is its thread's alone, so the kernel may keep its work for that thread's next
        // call rather than interrupt it; a kernel that knows no such flags makes a plain one.
        io_uring_params params{};
        params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
        int made = io_uring_queue_init_params(entries, &uring_, &params);
        if (made == -EINVAL) {
            params = {};
            made = io_uring_queue_init_params(entries, &uring_, &params);
        }
        features = params.features;
        return made;
    }
    void tearDown() { io_uring_queue_exit(&uring_); }
    void abandon(std::unique_ptr<char[]> inDoubt) {
        // The kernel may still write there: the bytes stay ours for good.
        static_cast<void>(inDoubt.release());
    }

    void queueOpen(int folderFd, const char* name, int flags, std::uint64_t tag) {
        io_uring_sqe* sqe = io_uring_get_sqe(&uring_);
        io_uring_prep_openat(sqe, folderFd, name, flags, 0);
        io_uring_sqe_set_data64(sqe, tag);
    }
    void queueRead(int fd, char* buffer, unsigned size, std::uint64_t tag) {
        io_uring_sqe* sqe = io_uring_get_sqe(&uring_);
        io_uring_prep_read(sqe, fd, buffer, size, static_cast<__u64>(-1));
        io_uring_sqe_set_data64(sqe, tag);
    }
    void queueReadBeforeClose(int fd, char* buffer, unsigned size, std::uint64_t tag) {
        io_uring_sqe* sqe = io_uring_get_sqe(&uring_);
        io_uring_prep_read(sqe, fd, buffer, size, static_cast<__u64>(-1));
        io_uring_sqe_set_data64(sqe, tag);
        // Hard: the close queued next waits for the read, whatever the read gives.
        sqe->flags |= IOSQE_IO_HARDLINK;
    }
    void queueClose(int fd, std::uint64_t tag) {
        io_uring_sqe* sqe = io_uring_get_sqe(&uring_);
        io_uring_prep_close(sqe, fd);
        io_uring_sqe_set_data64(sqe, tag);
    }
    int submitAndWait(unsigned count) { return io_uring_submit_and_wait(&uring_, count); }
    int nextCompletion(std::uint64_t& tag, int& result) {
        io_uring_cqe* cqe = nullptr;
        const int waited = io_uring_wait_cqe(&uring_, &cqe);
        if (waited == 0) {
            tag = io_uring_cqe_get_data64(cqe);
            result = cqe->res;
            io_uring_cqe_seen(&uring_, cqe);
        }
        return waited;
    }

    int openFolder(const char* path) { return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }
    int fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
    int close(int fd) { return ::close(fd); }

private:
    io_uring uring_{};
};

// What a thread keeps from one reader to the next, lent to one reader at a time: making a
// ring and touching fresh buffers cost more than reading a batch.
struct ThreadKit {
    enum class Ring { Untried, Usable, Unusable };

    // Calls call with the kernel this thread's readers use.
    template <class Call>
    auto with(Call call) {
        return replaced != nullptr ? call(*replaced) : call(system);
    }

    ~ThreadKit() {
        if (ring == Ring::Usable) {
            with([](auto& kernel) { kernel.tearDown(); });
        }
    }

    char* buffersOf(std::size_t bytes) {
        if (bytes > size) {
            buffers.reset(new char[bytes]);
            size = bytes;
        }
        return buffers.get();
    }

    bool ringReady() {
        if (ring != Ring::Untried && pid != ::getpid()) {
            ring = Ring::Untried;  // a forked child's copy of its parent's ring: a fresh one
        }
        if (ring == Ring::Untried) {
            pid = ::getpid();
            unsigned features = 0;
            const int made =
                with([&](auto& kernel) { return kernel.setUp(RingEntries, features); });
            if (made == 0) {
                ring = Ring::Usable;
                // A short read is finished by plain reads, which go on from the file position.
                if ((features & IORING_FEAT_RW_CUR_POS) == 0) {
                    with([](auto& kernel) { kernel.tearDown(); });
                    ring = Ring::Unusable;
                }
            } else if (made != -EMFILE && made != -ENFILE) {
                ring = Ring::Unusable;  // no io_uring here (an old kernel, a sandbox, switched off)
            }
            // Out of descriptors for the ring itself: a later reader tries again.
        }
        return ring == Ring::Usable;
    }

    // Takes the ring down, with nothing in flight, to free its descriptor; the next reader makes
    // a fresh one.
    void dropRing() {
        if (ring == Ring::Usable) {
            with([](auto& kernel) { kernel.tearDown(); });
            ring = Ring::Untried;
        }
    }

    // After a failure of the ring itself it is not used again, and it is not taken down either:
    // requests the kernel may still complete must not land in buffers read into again (when
    // those are in doubt), nor their descriptors be closed twice.
    void abandonRing(bool buffersInDoubt) {
        ring = Ring::Unusable;
        std::unique_ptr<char[]> inDoubt;
        if (buffersInDoubt) {
            inDoubt = std::move(buffers);
            size = 0;
        }
        with([&](auto& kernel) { kernel.abandon(std::move(inDoubt)); });
    }

    SystemKernel system;
    BatchKernel* replaced = nullptr;  // by a test
    Ring ring = Ring::Untried;
    pid_t pid = 0;
    std::unique_ptr<char[]> buffers;
    std::size_t size = 0;
    bool lent = false;
    bool noAccessTime = true;  // until a note of another user's refuses it
};

thread_local ThreadKit kit;

// Hands the queued requests to the kernel and collects count completions, each result at the
// index its request carries. False when the ring itself failed.
template <class Kernel>
bool submitAndCollect(Kernel& kernel, unsigned count, int* results) {
    int submitted = 0;
    do {
        submitted = kernel.submitAndWait(count);
    } while (submitted == -EINTR);
    if (submitted < 0) {
        return false;
    }
    for (unsigned seen = 0; seen < count;) {
        std::uint64_t tag = 0;
        int result = 0;
        const int waited = kernel.nextCompletion(tag, result);
        if (waited == -EINTR) {
            continue;
        }
        if (waited < 0) {
            return false;
        }
        results[tag] = result;
        ++seen;
    }
    return true;
}

}  // namespace

void prepareNoteReading() {
    if (!kit.lent) {
        kit.buffersOf(NoteBatchReader::MaxBatch * (NoteFile::MaxLoadBytes + 1));
        kit.ringReady();
    }
}

NoteBatchReader::NoteBatchReader(std::string folder, FileOps& fs, std::size_t limit)
    : folder_(std::move(folder)), fs_(fs), limit_(limit) {
    const std::size_t bytes = MaxBatch * (limit_ + 1);
    if (kit.lent) {
        own_.reset(new char[bytes]);  // another reader on this thread has the kit
        buffers_ = own_.get();
        return;
    }
    kit.lent = true;
    borrowed_ = true;
    buffers_ = kit.buffersOf(bytes);
    if (fs_.kernelBatching() && folder_.find('\0') == std::string::npos && kit.ringReady()) {
        // When the folder cannot be opened, each file reports its own failure one by one.
        folderFd_ = kit.with([&](auto& kernel) { return kernel.openFolder(folder_.c_str()); });
        if (folderFd_ < 0 && (errno == EMFILE || errno == ENFILE)) {
            kit.dropRing();  // its descriptor may be the one a file needs
        }
        shortReadEnds_ = folderFd_ >= 0 && readsFromPageCache(folderFd_);
    }
}

NoteBatchReader::~NoteBatchReader() {
    if (folderFd_ >= 0) {
        kit.with([&](auto& kernel) { return kernel.close(folderFd_); });
    }
    if (borrowed_) {
        kit.lent = false;
    }
}

bool NoteBatchReader::batched() const {
    return folderFd_ >= 0;
}

void NoteBatchReader::stopBatching() {
    if (folderFd_ >= 0) {
        kit.with([&](auto& kernel) { return kernel.close(folderFd_); });
        folderFd_ = -1;
    }
    kit.dropRing();
}

void NoteBatchReader::readOne(const std::vector<std::string>& names, std::size_t i) {
    slots_[i].how = NoteFile::readRawInto(joinPath(folder_, names[i]), fs_, buffer(i), limit_,
                                          slots_[i].got, patience_);
}

void NoteBatchReader::read(const std::vector<std::string>& names) {
    for (Slot& slot : slots_) {
        slot = Slot{};
    }
    bool done = false;
    if (batched()) {
        done = readTogether(names);
        if (!done) {
            // The ring failed: the batch is read anew, one by one, into fresh buffers.
            kit.abandonRing(true);
            kit.with([&](auto& kernel) { return kernel.close(folderFd_); });
            folderFd_ = -1;
            buffers_ = kit.buffersOf(MaxBatch * (limit_ + 1));
        }
    }
    if (!done) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            readOne(names, i);
        }
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (slots_[i].how != RawRead::Done) {
            slots_[i].path = joinPath(folder_, names[i]);
        }
    }
}

// The files go to the kernel in rounds of as many as the descriptor table had room for the
// last time (the whole batch to begin with). A file the kernel had no descriptor for waits for
// the next round; when not even one more could be had, none of the round's being open, the
// reader gives back its own descriptors and reads the rest one by one, where an open waits a
// while for other threads to give theirs back.
bool NoteBatchReader::readTogether(const std::vector<std::string>& names) {
    unsigned waiting[MaxBatch];  // the files still to read, in order
    auto left = static_cast<unsigned>(names.size());
    for (unsigned i = 0; i < left; ++i) {
        waiting[i] = i;
    }
    while (left > 0 && batched()) {
        const unsigned round = std::min(left, width_);
        bool lacked[MaxBatch] = {};
        unsigned opened = 0;
        if (!readRound(names, waiting, round, lacked, opened)) {
            return false;
        }
        unsigned kept = 0;
        for (unsigned j = 0; j < left; ++j) {
            if (j >= round || lacked[waiting[j]]) {
                waiting[kept++] = waiting[j];
            }
        }
        if (kept > left - round) {
            if (opened == 0) {
                stopBatching();
            } else {
                width_ = opened;
            }
        }
        left = kept;
    }
    for (unsigned j = 0; j < left; ++j) {
        readOne(names, waiting[j]);
    }
    return true;
}

// Opens of the round's files (the first count of which), then their reads, then their closes:
// three system calls for the round. On a file system of the page cache, a first read that gave
// some bytes, no more than allowed, ending within a page, is the whole file, as readRaw would
// have read it; one ending on a page's end gets a second read with its close, and is whole when
// that finds the end. Any other file, and every file elsewhere, is looked at as readRaw looks at
// one (fstat, then plain reads) before its close is queued, and a file whose second read found more
// is read again one by one. lacked marks the files the kernel had no descriptor for, opened counts
// those it had one for.
bool NoteBatchReader::readRound(const std::vector<std::string>& names, const unsigned* which,
                                unsigned count, bool* lacked, unsigned& opened) {
    return kit.with([&](auto& kernel) {
        int fds[MaxBatch];
        int results[MaxBatch];
        int ends[2 * MaxBatch];  // the second reads' results, then the closes'
        bool ending[MaxBatch] = {};

        // Non-blocking, so a FIFO cannot hang the open; a read that would wait is redone below.
        // A search leaves the notes' access times alone, where the user owns them.
        const int flags =
            O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (kit.noAccessTime ? O_NOATIME : 0);
        for (unsigned r = 0; r < count; ++r) {
            const unsigned i = which[r];
            kernel.queueOpen(folderFd_, names[i].c_str(), flags, i);
        }
        if (!submitAndCollect(kernel, count, fds)) {
            return false;
        }
        if ((flags & O_NOATIME) != 0) {
            // Another user's notes: opened again as any reader opens them, and from now on.
            unsigned again = 0;
            for (unsigned r = 0; r < count; ++r) {
                const unsigned i = which[r];
                if (fds[i] == -EPERM) {
                    kernel.queueOpen(folderFd_, names[i].c_str(), flags & ~O_NOATIME, i);
                    ++again;
                }
            }
            if (again > 0) {
                kit.noAccessTime = false;
                if (!submitAndCollect(kernel, again, fds)) {
                    return false;
                }
            }
        }

        unsigned reads = 0;
        for (unsigned r = 0; r < count; ++r) {
            const unsigned i = which[r];
            if (fds[i] < 0) {
                lacked[i] = fds[i] == -EMFILE || fds[i] == -ENFILE;
                slots_[i].how = RawRead::CannotOpen;
                continue;
            }
            ++opened;
            // One byte more than allowed, as readRaw asks.
            kernel.queueRead(fds[i], buffer(i), static_cast<unsigned>(limit_ + 1), i);
            ++reads;
        }
        if (reads > 0 && !submitAndCollect(kernel, reads, results)) {
            return false;
        }

        unsigned last = 0;
        for (unsigned r = 0; r < count; ++r) {
            const unsigned i = which[r];
            if (fds[i] < 0) {
                continue;
            }
            const int got = results[i];
            if (shortReadEnds_ && got > 0 && static_cast<std::size_t>(got) <= limit_) {
                slots_[i].how = RawRead::Done;
                slots_[i].got = static_cast<std::size_t>(got);
                // A read that would wait stops where the page cache stops, at a page's end; one
                // that ends within a page ended at the end of the file. Only a read that ends on
                // a page's end needs a second read to tell.
                if (got % CachePageBytes == 0) {
                    ending[i] = true;
                    // Into the byte after what came, which the note does not use when it is whole.
                    kernel.queueReadBeforeClose(fds[i], buffer(i) + got, 1, i);
                    ++last;
                }
            } else {
                slots_[i].how = lookAt(kernel, fds[i], got, i);
            }
            kernel.queueClose(fds[i], MaxBatch + i);
            ++last;
        }
        if (last > 0 && !submitAndCollect(kernel, last, ends)) {
            if (std::none_of(ending, ending + MaxBatch, [](bool e) { return e; })) {
                // The results stand; only the closes are in doubt, and the ring is not used again.
                kit.abandonRing(false);
                kernel.close(folderFd_);
                folderFd_ = -1;
                return true;
            }
            return false;  // the second reads are in doubt with the closes
        }
        for (unsigned r = 0; r < count; ++r) {
            const unsigned i = which[r];
            if (ending[i] && ends[i] != 0) {
                readOne(names, i);  // grown since, or no regular file
            }
        }
        return true;
    });
}

// What readRaw makes of a file it opened as fd, where a read of the ring gave got: fstat says
// whether it is a file of a size allowed, and plain reads finish what the ring began. A file
// opened non-blocking that is not in memory yet comes back EAGAIN, and a short read leaves the
// rest: plain reads wait for the disk.
template <class Kernel>
RawRead NoteBatchReader::lookAt(Kernel& kernel, int fd, int got, unsigned i) {
    struct stat st {};
    if (kernel.fstat(fd, &st) != 0) {
        return RawRead::CannotOpen;
    }
    const RawRead how = NoteFile::checkOpened(st, limit_);
    if (how != RawRead::Done) {
        return how;
    }
    bool readOnce = false;
    slots_[i].got = 0;
    if (got >= 0) {
        // A read of the ring that completed on its own, as FUSE's direct I/O does, need not
        // have moved the file position: the plain reads go on from what arrived.
        if (got > 0 && ::lseek(fd, got, SEEK_SET) != got) {
            return RawRead::CannotOpen;
        }
        slots_[i].got = static_cast<std::size_t>(got);
        readOnce = true;
    } else if (got != -EAGAIN && got != -EINTR) {
        return RawRead::CannotOpen;
    }
    return NoteFile::readRest(fs_, fd, static_cast<std::size_t>(st.st_size), buffer(i), limit_,
                              slots_[i].got, readOnce);
}

UseBatchKernel::UseBatchKernel(BatchKernel& kernel)
    : saved_(kit.replaced), savedRing_(static_cast<int>(kit.ring)), savedPid_(kit.pid) {
    kit.replaced = &kernel;
    kit.ring = ThreadKit::Ring::Untried;
}

UseBatchKernel::~UseBatchKernel() {
    if (kit.ring == ThreadKit::Ring::Usable) {
        kit.replaced->tearDown();
    }
    kit.replaced = saved_;
    kit.ring = static_cast<ThreadKit::Ring>(savedRing_);
    kit.pid = savedPid_;
}

std::string_view NoteBatchReader::bytes(std::size_t i) const {
    const Slot& slot = slots_[i];
    if (slot.how != RawRead::Done) {
        NoteFile::throwFailed(slot.how, slot.path);
    }
    return {buffer(i), slot.got};
}

}  // namespace korvani
