// The floor the search is held against: every note a live keyword of DIR/dbase.dat points to
// opened, read whole and closed through io_uring, in note-number order, on every core this
// process may use: a thread on each with a descriptor table and a ring of its own, batches of
// opens, then each batch's reads with their closes linked after them. Nothing is looked for in
// what is read.
//
//   ReadFloor DIR
//
// Prints "notes N, bytes B, threads T | index X ms, reads Y ms, total Z ms": reads from the
// first open to the last close, the threads ready beforehand as the search's pool keeps them;
// total is the whole run.

#include <fcntl.h>
#include <liburing.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr unsigned Batch = 64;
constexpr unsigned NoteBuffer = 64 * 1024;  // more than a note may hold
constexpr std::size_t Chunk = 256;          // notes a thread takes at a time

struct Totals {
    std::atomic<long long> bytes{0};
    std::atomic<long> failed{0};
    std::atomic<std::int64_t> lastDone{0};  // steady clock, ns: the last thread's last close
};

// Reads the notes from next on until none are left.
// Its set-up (descriptor table, ring, buffers touched) is done before ready is passed, so the
// reads alone are timed.
void readNotes(const std::string& dir, const std::vector<std::int32_t>& notes,
               std::atomic<std::size_t>& next, Totals& totals, std::barrier<>& ready) {
    ::unshare(CLONE_FILES);  // opens and closes on this thread contend with no other
    io_uring ring{};
    io_uring_params params{};
    params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
    if (io_uring_queue_init_params(2 * Batch, &ring, &params) != 0) {
        params = {};
        if (io_uring_queue_init_params(2 * Batch, &ring, &params) != 0) {
            std::fprintf(stderr, "ReadFloor: no io_uring here\n");
            totals.failed += 1;
            ready.arrive_and_drop();
            return;
        }
    }
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::unique_ptr<char[]> buffers(new char[std::size_t(Batch) * NoteBuffer]);
    std::memset(buffers.get(), 0, std::size_t(Batch) * NoteBuffer);
    char names[Batch][24];
    int fds[Batch];
    long long bytes = 0;
    long failed = 0;
    ready.arrive_and_wait();
    for (;;) {
        const std::size_t first = next.fetch_add(Chunk);
        if (first >= notes.size()) {
            break;
        }
        const std::size_t end = std::min(notes.size(), first + Chunk);
        for (std::size_t from = first; from < end; from += Batch) {
            const unsigned count = unsigned(std::min<std::size_t>(Batch, end - from));
            for (unsigned i = 0; i < count; ++i) {
                std::snprintf(names[i], sizeof names[i], "%d.dbs", notes[from + i]);
                io_uring_sqe* sqe = io_uring_get_sqe(&ring);
                io_uring_prep_openat(sqe, folder, names[i], O_RDONLY | O_CLOEXEC, 0);
                io_uring_sqe_set_data64(sqe, i);
            }
            io_uring_submit_and_wait(&ring, count);
            for (unsigned done = 0; done < count; ++done) {
                io_uring_cqe* cqe = nullptr;
                io_uring_wait_cqe(&ring, &cqe);
                fds[io_uring_cqe_get_data64(cqe)] = cqe->res;
                io_uring_cqe_seen(&ring, cqe);
            }
            unsigned queued = 0;
            for (unsigned i = 0; i < count; ++i) {
                if (fds[i] < 0) {
                    ++failed;
                    continue;
                }
                io_uring_sqe* sqe = io_uring_get_sqe(&ring);
                io_uring_prep_read(sqe, fds[i], buffers.get() + std::size_t(i) * NoteBuffer,
                                   NoteBuffer, 0);
                io_uring_sqe_set_data64(sqe, 1);
                sqe->flags |= IOSQE_IO_HARDLINK;
                sqe = io_uring_get_sqe(&ring);
                io_uring_prep_close(sqe, fds[i]);
                io_uring_sqe_set_data64(sqe, 0);
                queued += 2;
            }
            io_uring_submit_and_wait(&ring, queued);
            for (unsigned done = 0; done < queued; ++done) {
                io_uring_cqe* cqe = nullptr;
                io_uring_wait_cqe(&ring, &cqe);
                if (cqe->res < 0) {
                    ++failed;
                } else if (io_uring_cqe_get_data64(cqe) == 1) {
                    bytes += cqe->res;
                }
                io_uring_cqe_seen(&ring, cqe);
            }
        }
    }
    // Taking the ring down waits on the kernel's own time, which no search pays per run.
    const std::int64_t done = std::chrono::steady_clock::now().time_since_epoch().count();
    for (std::int64_t seen = totals.lastDone; done > seen;) {
        if (totals.lastDone.compare_exchange_weak(seen, done)) {
            break;
        }
    }
    ::close(folder);
    io_uring_queue_exit(&ring);
    totals.bytes += bytes;
    totals.failed += failed;
}

double ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ReadFloor DIR\n");
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const std::string dir = argv[1];
    const std::string path = dir + "/dbase.dat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        std::perror(path.c_str());
        return 2;
    }
    std::vector<unsigned char> index(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    for (ssize_t n = 1; got < index.size() && n > 0; got += n > 0 ? std::size_t(n) : 0) {
        n = ::read(fd, index.data() + got, index.size() - got);
    }
    ::close(fd);
    std::vector<std::int32_t> notes;
    for (std::size_t at = 0; at + 37 <= got; at += 37) {
        const unsigned char* record = &index[at];
        if (record[4] == 5 && std::memcmp(record + 5, "xxxxx", 5) == 0) {
            continue;
        }
        std::int32_t note = 0;
        std::memcpy(&note, record, 4);
        notes.push_back(note);
    }
    std::sort(notes.begin(), notes.end());
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());

    cpu_set_t usable;
    const int cpus = ::sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 1;
    const auto indexed = Clock::now();

    std::atomic<std::size_t> next{0};
    Totals totals;
    std::barrier<> ready(cpus + 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < cpus; ++i) {
        threads.emplace_back([&] { readNotes(dir, notes, next, totals, ready); });
    }
    ready.arrive_and_wait();
    const auto reading = Clock::now();
    for (std::thread& t : threads) {
        t.join();
    }
    const auto finished = Clock::now();
    const Clock::time_point lastClose{Clock::duration(totals.lastDone.load())};

    std::printf("notes %zu, bytes %lld, threads %d | index %.1f ms, reads %.1f ms, total %.1f ms\n",
                notes.size(), totals.bytes.load(), cpus, ms(start, indexed), ms(reading, lastClose),
                ms(start, finished));
    if (totals.failed > 0) {
        std::fprintf(stderr, "ReadFloor: %ld opens or reads failed\n", totals.failed.load());
        return 1;
    }
    return 0;
}
