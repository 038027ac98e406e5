#include "catalogue/ParallelSort.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace korvani {

void runParallel(std::size_t tasks, unsigned threads,
                 const std::function<void(std::size_t)>& task) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t t = next++; t < tasks; t = next++) {
            task(t);
        }
    };
    const std::size_t helpers = std::min<std::size_t>(threads, tasks);
    std::vector<std::thread> started;
    try {
        started.reserve(helpers);
        for (std::size_t h = 1; h < helpers; ++h) {
            started.emplace_back(work);
        }
    } catch (const std::system_error&) {
        // No more threads to be had: the ones running, and this one, take every task.
    } catch (const std::bad_alloc&) {
    }
    work();
    for (std::thread& t : started) {
        t.join();
    }
}

}  // namespace korvani
