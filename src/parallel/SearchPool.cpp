#include "parallel/SearchPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "parallel/Cpus.h"
#include "parallel/Crew.h"

namespace korvani {

namespace {

// Fewer tasks than this are not worth starting threads for.
constexpr std::size_t ParallelMinTasks = 64;
// Tasks a worker takes at a time: small enough to balance, large enough to keep the shared
// counter cold and to batch a chunk's reads.
constexpr std::size_t ChunkTasks = SearchPool::ChunkTasks;
// More threads than this mostly queue in the kernel for the same directory.
constexpr unsigned MaxWorkers = 16;
constexpr auto ProgressInterval = std::chrono::milliseconds(40);

// The state of one run, shared by its threads; it outlives them.
class PoolRun {
public:
    PoolRun(std::size_t count, const SearchPool::MakeWorker& makeWorker,
            const SearchPool::Progress& progress)
        : count_(count),
          makeWorker_(makeWorker),
          progress_(progress),
          stop_(count),
          failed_(count) {}

    void run(unsigned workers) {
        if (workers > 1) {
            // Counted as running before they start, so the wait below cannot miss one.
            setRunning(static_cast<int>(workers - 1));
            Crew* crew = Crew::forThisProcess();
            const unsigned taken =
                crew ? crew->start(
                           workers - 1, [this] { work(false); }, [this] { setRunning(-1); })
                     : 0;
            // The crew is busy with another run, or gone: fewer threads only make it slower.
            setRunning(-static_cast<int>(workers - 1 - taken));
        }
        try {
            work(true);
            waitForHelpers();
        } catch (...) {
            // The helpers hold this run: they finish their chunks before it may end.
            abandon();
            waitForHelpers(false);
            throw;
        }
    }

    std::optional<SearchPool::Failure> failure() const {
        if (!failure_) {
            return std::nullopt;
        }
        return SearchPool::Failure{failed_, failure_};
    }

private:
    // Runs on every thread; only the calling thread (which has progress to report) reports.
    void work(bool reports) {
        std::unique_ptr<SearchPool::Worker> worker;
        for (;;) {
            const std::size_t begin = next_.fetch_add(ChunkTasks);
            if (begin >= count_ || begin > stop_.load()) {
                return;
            }
            // Tasks after a known failure are never reached in order, so skip them.
            const std::size_t end = std::min({count_, begin + ChunkTasks, stop_.load() + 1});
            runChunk(worker, begin, end);
            done_.fetch_add(end - begin);
            if (reports) {
                report();
            }
        }
    }

    void runChunk(std::unique_ptr<SearchPool::Worker>& worker, std::size_t begin, std::size_t end) {
        std::optional<SearchPool::Failure> failure;
        try {
            if (!worker) {
                worker = makeWorker_();
            }
            failure = worker->chunk(begin, end);
        } catch (...) {
            failure = SearchPool::Failure{begin, std::current_exception()};
        }
        if (failure) {
            std::lock_guard lock(failureMutex_);
            if (failure->task < failed_) {
                failed_ = failure->task;
                failure_ = failure->error;
                stop_.store(failure->task);
            }
        }
    }

    void report() {
        if (!progress_) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastReport_ >= ProgressInterval) {
            lastReport_ = now;
            progress_(std::min(done_.load(), count_), count_);
        }
    }

    void setRunning(int change) {
        // Notified under the lock: the waiter may end the run, and this object, once it sees 0.
        std::lock_guard lock(runningMutex_);
        running_ += change;
        helpersDone_.notify_all();
    }

    // The helpers may still run the last tasks when this thread runs out of work; keep
    // reporting meanwhile, so a window repaints however the work was shared out.
    void waitForHelpers(bool reporting = true) {
        std::unique_lock lock(runningMutex_);
        do {
            if (reporting) {
                lock.unlock();
                report();
                lock.lock();
            }
        } while (!helpersDone_.wait_for(lock, ProgressInterval, [this] { return running_ == 0; }));
    }

    void abandon() {
        next_.store(count_);
        std::lock_guard lock(failureMutex_);
        failed_ = 0;  // so no late failure raises the stop again
        stop_.store(0);
    }

    const std::size_t count_;
    const SearchPool::MakeWorker& makeWorker_;
    const SearchPool::Progress& progress_;
    std::chrono::steady_clock::time_point lastReport_{};  // long ago: the first chunk reports

    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> done_{0};
    std::atomic<std::size_t> stop_;  // lowest failing task so far

    std::mutex runningMutex_;
    std::condition_variable helpersDone_;
    int running_ = 0;  // helper threads still working

    std::mutex failureMutex_;
    std::size_t failed_;
    std::exception_ptr failure_;
};

std::size_t chunksOf(std::size_t count) {
    return (count + ChunkTasks - 1) / ChunkTasks;
}

}  // namespace

unsigned SearchPool::workersFor(std::size_t count) {
    if (count < ParallelMinTasks) {
        return 1;
    }
    // The CPUs this process may run on (affinity, cgroup quota), not all the machine has.
    return std::min(std::max(1u, usableCpus()), MaxWorkers);
}

std::optional<SearchPool::Failure> SearchPool::run(std::size_t count, const MakeWorker& makeWorker,
                                                   const Progress& progress) const {
    // A helper without a chunk of its own would only start and stop.
    const auto useful =
        static_cast<unsigned>(std::clamp<std::size_t>(chunksOf(count), 1, workers_));
    PoolRun pass(count, makeWorker, progress);
    pass.run(useful);
    return pass.failure();
}

namespace {

class TaskWorker final : public SearchPool::Worker {
public:
    explicit TaskWorker(const SearchPool::Task& task) : task_(task) {}

    std::optional<SearchPool::Failure> chunk(std::size_t begin, std::size_t end) override {
        for (std::size_t j = begin; j < end; ++j) {
            try {
                task_(j);
            } catch (...) {
                return SearchPool::Failure{j, std::current_exception()};
            }
        }
        return std::nullopt;
    }

private:
    const SearchPool::Task& task_;
};

}  // namespace

std::optional<SearchPool::Failure> SearchPool::run(std::size_t count, const Task& task,
                                                   const Progress& progress) const {
    return run(count, MakeWorker([&task] { return std::make_unique<TaskWorker>(task); }), progress);
}

}  // namespace korvani
