#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>

namespace korvani {

// Worker threads for one pass over numbered tasks: the calling thread and up to workers - 1
// helpers take the tasks a few at a time. The helpers start and end within each run.
class SearchPool {
public:
    using Task = std::function<void(std::size_t task)>;
    // Called on the calling thread as the run goes (first after a few tasks, then every few
    // tens of milliseconds) with the tasks done so far and their number.
    using Progress = std::function<void(std::size_t done, std::size_t total)>;

    struct Failure {
        std::size_t task;  // the lowest-numbered task that threw
        std::exception_ptr error;
    };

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

private:
    unsigned workers_;
};

}  // namespace korvani
