#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>

namespace korvani {

// What the batched note reader asks of the kernel: a ring of queued opens, reads and closes,
// each completion carrying the tag of its request, and the plain calls around it. Results are
// as the ring gives them: a count, or minus an errno. The readers call io_uring and the system
// calls themselves unless a test puts one of these in their place, to answer as it is told.
class BatchKernel {
public:
    virtual ~BatchKernel() = default;

    // Makes the ring, room for entries requests; 0 with the IORING_FEAT_ flags, or -errno.
    virtual int setUp(unsigned entries, unsigned& features) = 0;
    // Takes a ring down that has nothing in flight.
    virtual void tearDown() = 0;
    // Gives up a ring that failed: it is neither used nor taken down again, and buffers its
    // requests may still land in are handed over with it.
    virtual void abandon(std::unique_ptr<char[]> inDoubt) = 0;

    virtual void queueOpen(int folderFd, const char* name, int flags, std::uint64_t tag) = 0;
    // From the file position.
    virtual void queueRead(int fd, char* buffer, unsigned size, std::uint64_t tag) = 0;
    // The same, with the request queued next (a close of fd) made to wait for it, whatever it
    // gives.
    virtual void queueReadBeforeClose(int fd, char* buffer, unsigned size, std::uint64_t tag) = 0;
    virtual void queueClose(int fd, std::uint64_t tag) = 0;
    // Hands the queued requests over and waits for count completions: how many went, or -errno.
    virtual int submitAndWait(unsigned count) = 0;
    // The next completion: 0 with its tag and result, or -errno.
    virtual int nextCompletion(std::uint64_t& tag, int& result) = 0;

    // As the system calls, errno and all.
    virtual int openFolder(const char* path) = 0;
    virtual int fstat(int fd, struct stat* st) = 0;
    virtual int close(int fd) = 0;
};

// The batched readers this thread makes while it lives use kernel in place of the real one.
// Made and ended with no reader of this thread alive.
class UseBatchKernel {
public:
    explicit UseBatchKernel(BatchKernel& kernel);
    ~UseBatchKernel();
    UseBatchKernel(const UseBatchKernel&) = delete;
    UseBatchKernel& operator=(const UseBatchKernel&) = delete;

private:
    BatchKernel* saved_;
    int savedRing_;
    pid_t savedPid_;
};

}  // namespace korvani
