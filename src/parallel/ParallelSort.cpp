#include "parallel/ParallelSort.h"

#include <atomic>

#include "parallel/Crew.h"

namespace korvani {

void runParallel(std::size_t tasks, unsigned threads,
                 const std::function<void(std::size_t)>& task) {
    std::atomic<std::size_t> next{0};
    const auto work = [&](bool) {
        for (std::size_t t = next++; t < tasks; t = next++) {
            task(t);
        }
    };
    // The crew's threads, kept between runs: a start-up makes a dozen of these passes. When
    // it has fewer to spare, the ones it has, and this one, take every task.
    const std::size_t helpers = std::min<std::size_t>(threads, tasks);
    runOnCrew(helpers > 1 ? static_cast<unsigned>(helpers - 1) : 0, work);
}

}  // namespace korvani
