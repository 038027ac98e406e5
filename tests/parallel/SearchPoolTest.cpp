#include "parallel/SearchPool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace korvani {
namespace {

struct PoolCase {
    const char* name;
    std::size_t count;
    unsigned workers;
    std::set<std::size_t> failing;
    std::set<std::size_t> slow = {};  // these take a while, so later tasks fail first
};

void PrintTo(const PoolCase& c, std::ostream* os) {
    *os << c.name;
}

class SearchPoolRun : public ::testing::TestWithParam<PoolCase> {};

// Whatever the threads, the lowest failing task is the one reported, every task below it ran
// exactly once, and none ran twice.
TEST_P(SearchPoolRun, RunsEveryTaskBelowTheLowestFailureOnce) {
    const PoolCase& c = GetParam();
    std::vector<std::atomic<int>> runs(c.count);
    const auto failure = SearchPool(c.workers).run(c.count, [&](std::size_t task) {
        ++runs[task];
        if (c.slow.contains(task)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (c.failing.contains(task)) {
            throw std::runtime_error("task " + std::to_string(task));
        }
    });

    const std::size_t stop = c.failing.empty() ? c.count : *c.failing.begin();
    if (c.failing.empty()) {
        EXPECT_FALSE(failure.has_value());
    } else {
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->task, stop);
        try {
            std::rethrow_exception(failure->error);
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), "task " + std::to_string(stop));
        }
    }
    for (std::size_t task = 0; task < c.count; ++task) {
        const int ran = runs[task].load();
        ASSERT_LE(ran, 1) << "task " << task;
        if (task <= stop) {
            ASSERT_EQ(ran, 1) << "task " << task;  // the failing one ran too
        } else if (c.workers == 1) {
            ASSERT_EQ(ran, 0) << "task " << task << " after the failure";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchPoolRun,
    ::testing::Values(PoolCase{"Nothing", 0, 4, {}}, PoolCase{"OneWorker", 1000, 1, {}},
                      PoolCase{"EightWorkers", 1000, 8, {}},
                      PoolCase{"FewerTasksThanWorkers", 5, 8, {}},
                      PoolCase{"OneWorkerStopsAtTheFailure", 1000, 1, {5, 600}},
                      PoolCase{"LowestOfSeveralFailures", 1000, 8, {999, 700, 300}},
                      PoolCase{"LowerFailureComesLast", 1000, 8, {300, 700}, {300}},
                      PoolCase{"FirstTaskFails", 1000, 8, {0}},
                      PoolCase{"LastTaskFails", 1000, 8, {999}}),
    [](const auto& test) { return std::string(test.param.name); });

// What a worker may hold is bound to its thread (its descriptors are in that thread's table),
// so each is made, used and destroyed on one thread, and chunk failures count as task ones.
class ThreadBoundWorker final : public SearchPool::Worker {
public:
    explicit ThreadBoundWorker(std::atomic<int>& strays, std::atomic<int>& alive,
                               std::vector<std::atomic<int>>& runs)
        : strays_(strays), alive_(alive), runs_(runs) {
        ++alive_;
    }
    ~ThreadBoundWorker() override {
        check();
        --alive_;
    }

    std::optional<SearchPool::Failure> chunk(std::size_t begin, std::size_t end) override {
        check();
        EXPECT_LE(end - begin, SearchPool::ChunkTasks);
        // Slow enough that every thread, the calling one too, gets chunks.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        for (std::size_t task = begin; task < end; ++task) {
            ++runs_[task];
            if (task == 1777 || task == 1901) {
                return SearchPool::Failure{task, std::make_exception_ptr(std::runtime_error("no"))};
            }
        }
        return std::nullopt;
    }

private:
    void check() {
        if (std::this_thread::get_id() != made_) {
            ++strays_;
        }
    }

    const std::thread::id made_ = std::this_thread::get_id();
    std::atomic<int>& strays_;
    std::atomic<int>& alive_;
    std::vector<std::atomic<int>>& runs_;
};

TEST(SearchPool, EachThreadHasItsOwnWorkerFromFirstChunkToLast) {
    std::atomic<int> strays{0};
    std::atomic<int> alive{0};
    std::atomic<int> made{0};
    std::vector<std::atomic<int>> runs(2000);
    const auto failure =
        SearchPool(8).run(runs.size(), SearchPool::MakeWorker([&] {
                              ++made;
                              return std::make_unique<ThreadBoundWorker>(strays, alive, runs);
                          }));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->task, 1777u);
    for (std::size_t task = 0; task <= 1777; ++task) {
        ASSERT_EQ(runs[task].load(), 1) << "task " << task;
    }
    EXPECT_EQ(strays.load(), 0) << "a worker was used or destroyed on another thread";
    EXPECT_EQ(alive.load(), 0) << "a worker outlived the run";
    EXPECT_GE(made.load(), 2);
    EXPECT_LE(made.load(), 8);
}

// Starting threads, and what each sets up, would cost a short search more than its reading.
TEST(SearchPool, KeepsItsHelpersForTheNextRun) {
    const auto helpersOfARun = [] {
        std::mutex mutex;
        std::set<std::thread::id> threads;
        SearchPool(4).run(64 * SearchPool::ChunkTasks, [&](std::size_t task) {
            if (task % SearchPool::ChunkTasks == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));  // all take part
            }
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        });
        threads.erase(std::this_thread::get_id());
        return threads;
    };
    const std::set<std::thread::id> first = helpersOfARun();
    const std::set<std::thread::id> second = helpersOfARun();
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(second, first);
}

// Helpers live on after a run with tables copied from the process's; were the copies kept, a
// file the program closes would stay open in them, and a lock taken on it would never go.
TEST(SearchPool, HelpersLetGoOfTheFilesTheProcessHadOpen) {
    test::TempDir dir;
    const std::string path = dir.file("lock");
    const int held = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    SearchPool(4).run(64 * SearchPool::ChunkTasks, [](std::size_t task) {
        if (task % SearchPool::ChunkTasks == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // all take part
        }
    });
    ::close(held);
    const int other = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "the lock outlived its only descriptor";
    ::close(other);
}

TEST(SearchPool, AWorkerThatCannotBeMadeFailsTheFirstTaskOfItsChunk) {
    const auto failure =
        SearchPool(1).run(100, SearchPool::MakeWorker([]() -> std::unique_ptr<SearchPool::Worker> {
                              throw std::runtime_error("no worker");
                          }));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->task, 0u);
}

// A window repaints from progress, so it must come on the calling thread alone.
TEST(SearchPool, ReportsProgressOnTheCallingThreadOnly) {
    const auto caller = std::this_thread::get_id();
    std::vector<std::pair<std::size_t, std::size_t>> reports;
    bool elsewhere = false;
    const auto failure = SearchPool(8).run(
        400, [](std::size_t) { std::this_thread::sleep_for(std::chrono::microseconds(300)); },
        [&](std::size_t done, std::size_t total) {
            elsewhere = elsewhere || std::this_thread::get_id() != caller;
            reports.emplace_back(done, total);
        });
    EXPECT_FALSE(failure.has_value());
    EXPECT_FALSE(elsewhere);
    ASSERT_FALSE(reports.empty());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_LE(reports[i].first, 400u);
        EXPECT_EQ(reports[i].second, 400u);
        if (i > 0) {
            EXPECT_GE(reports[i].first, reports[i - 1].first);
        }
    }
}

// A cancel leaves the run only once no task is running any more.
TEST(SearchPool, AnExceptionFromProgressLeavesOnceEveryHelperHasStopped) {
    std::atomic<int> running{0};
    std::atomic<int> started{0};
    struct Cancelled {};
    EXPECT_THROW(SearchPool(8).run(
                     100'000,
                     [&](std::size_t) {
                         ++running;
                         ++started;
                         std::this_thread::sleep_for(std::chrono::milliseconds(1));
                         --running;
                     },
                     [&](std::size_t done, std::size_t) {
                         if (done > 0) {
                             throw Cancelled{};
                         }
                     }),
                 Cancelled);
    EXPECT_EQ(running.load(), 0);
    EXPECT_LT(started.load(), 100'000);
}

}  // namespace
}  // namespace korvani
