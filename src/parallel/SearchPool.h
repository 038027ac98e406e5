#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace korvani {

// Worker threads for one pass over numbered tasks: the calling thread and up to workers - 1
// helpers take the tasks a few at a time. The helpers are kept for the next run. Each helper
// has a file descriptor table of its own, so opens and closes on many threads do not wait on
// one lock: a descriptor opened elsewhere is no good on a helper, one a task opens on a helper
// is only good there, and a task closes what it opens.
class SearchPool {
public:
    // Tasks are handed out in chunks of at most this many consecutive numbers.
    static constexpr std::size_t ChunkTasks = 16;

    using Task = std::function<void(std::size_t task)>;
    // Called on the calling thread as the run goes (first after a few tasks, then every few
    // tens of milliseconds) with the tasks done so far and their number.
    using Progress = std::function<void(std::size_t done, std::size_t total)>;

    struct Failure {
        std::size_t task;  // the lowest-numbered task that threw
        std::exception_ptr error;
    };

    // What one thread of a run holds: made on that thread before its first chunk and destroyed
    // there after its last (so whatever it opens stays in that thread's descriptor table).
    class Worker {
    public:
        virtual ~Worker() = default;
        // Runs tasks begin ... end - 1 in order; at the first that fails, returns its failure
        // (the later ones need not run). An exception thrown out of here fails task begin.
        virtual std::optional<Failure> chunk(std::size_t begin, std::size_t end) = 0;
    };
    using MakeWorker = std::function<std::unique_ptr<Worker>()>;

    // The workers worth having for count tasks on this machine: 1 for a few.
    static unsigned workersFor(std::size_t count);

    // 1 (or 0): the calling thread alone.
    explicit SearchPool(unsigned workers) : workers_(workers == 0 ? 1 : workers) {}
    unsigned workers() const { return workers_; }

    // Runs task(0) ... task(count - 1), each at most once and in any order. A task that throws
    // is a failure, and from then on no task above the lowest failure is started: every task
    // below the failure returned has run, as if they had run in order up to it. An exception
    // thrown by progress abandons the run and leaves it once every helper has stopped.
    std::optional<Failure> run(std::size_t count, const Task& task,
                               const Progress& progress = {}) const;
    // The same with a worker of its own on every thread that takes part. A failure to make one
    // fails the first task of the chunk it was made for.
    std::optional<Failure> run(std::size_t count, const MakeWorker& makeWorker,
                               const Progress& progress = {}) const;

private:
    unsigned workers_;
};

}  // namespace korvani
