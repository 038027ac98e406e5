#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "parallel/Cpus.h"
#include "parallel/Crew.h"
#include "parallel/ParallelSort.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

namespace fs = std::filesystem;

struct Item {
    int key;
    int seq;
};

// Sizes around the run and slice boundaries, odd thread counts, and few distinct keys so that
// equal items are everywhere, also across the runs the threads sort.
class ParallelStableSortTest : public ::testing::TestWithParam<std::tuple<int, unsigned>> {};

TEST_P(ParallelStableSortTest, GivesTheOrderOfOneStableSort) {
    const auto [n, threads] = GetParam();
    std::mt19937 rng(static_cast<unsigned>(n) * 31u + threads);
    std::vector<Item> items;
    for (int i = 0; i < n; ++i) {
        items.push_back({static_cast<int>(rng() % 7), i});
    }
    // Stretches already in order and in reverse, which the merges take short cuts over.
    std::sort(items.begin(), items.begin() + n / 4, [](Item a, Item b) { return a.key < b.key; });
    std::sort(items.begin() + n / 4, items.begin() + n / 2,
              [](Item a, Item b) { return a.key > b.key; });
    const auto less = [](const Item& a, const Item& b) { return a.key < b.key; };
    std::vector<Item> expected = items;
    std::stable_sort(expected.begin(), expected.end(), less);

    std::vector<Item> got(static_cast<std::size_t>(n), Item{-1, -1});
    std::atomic<int> starts{0};
    std::atomic<int> putBeforeStart{0};
    parallelStableSort(
        items.data(), items.size(), threads, less, [&] { ++starts; },
        [&](std::size_t i, const Item& item) {
            if (starts == 0) {
                ++putBeforeStart;
            }
            got[i] = item;
        });
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(putBeforeStart, 0);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].seq, expected[i].seq) << "at " << i << " of " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ParallelStableSortTest,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3, 25, 49, 1000, 40001),
                                            ::testing::Values(1u, 2u, 3u, 7u, 16u)),
                         [](const auto& c) {
                             return "Items" + std::to_string(std::get<0>(c.param)) + "Threads" +
                                    std::to_string(std::get<1>(c.param));
                         });

// More threads asked for than the crew keeps, and a pass run from inside another (whose
// helpers are all busy): every task still runs once, and the pass returns.
TEST(RunParallel, RunsEveryTaskOnceWhateverThreadsTheCrewCanSpare) {
    std::vector<std::atomic<int>> runs(200);
    runParallel(runs.size(), 64, [&](std::size_t task) { ++runs[task]; });
    std::vector<std::atomic<int>> inner(40 * 50);
    runParallel(40, 40, [&](std::size_t outer) {
        runParallel(50, 8, [&](std::size_t task) { ++inner[outer * 50 + task]; });
    });
    for (std::size_t t = 0; t < runs.size(); ++t) {
        ASSERT_EQ(runs[t].load(), 1) << "task " << t;
    }
    for (std::size_t t = 0; t < inner.size(); ++t) {
        ASSERT_EQ(inner[t].load(), 1) << "inner task " << t;
    }
}

// A forked child has none of its parent's threads: its passes run without the crew rather
// than wait for helpers that stayed behind.
TEST(RunParallel, RunsInAForkedChildOfAProcessWithACrew) {
    std::atomic<int> ran{0};
    runParallel(64, 8, [&](std::size_t) { ++ran; });  // the parent's crew is there now
    ASSERT_EQ(ran.load(), 64);
    const int code = test::inChild(
        [] {
            std::atomic<int> inChild{0};
            runParallel(64, 8, [&](std::size_t) { ++inChild; });
            return inChild.load() == 64 ? test::ChildPassed : 1;
        },
        10);
    EXPECT_EQ(code, test::ChildPassed) << "99: the child's pass never returned";
}

// Helpers started ahead of a run set themselves up beside the caller, which does not wait for
// them, and each is set up before it does a job. ctest runs each test in a process of its own,
// so the crew is empty here.
TEST(Crew, GrowsAheadOfARunWithoutWaitingForItsHelpers) {
    Crew* crew = Crew::forThisProcess();
    ASSERT_NE(crew, nullptr);
    if (crew->helpers() != 0) {
        GTEST_SKIP() << "another test of this process started helpers";
    }
    static thread_local bool setUp = false;
    std::atomic<unsigned> inits{0};
    std::atomic<bool> release{false};
    crew->grow(Crew::MaxHelpers, [&] {
        setUp = true;
        ++inits;
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Every helper is held in its set-up, so grow cannot have waited for one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (inits < Crew::MaxHelpers && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(inits.load(), Crew::MaxHelpers);
    EXPECT_EQ(crew->helpers(), Crew::MaxHelpers);

    std::atomic<unsigned> jobs{0};
    std::atomic<unsigned> notSetUp{0};
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release = true;
    });
    runOnCrew(Crew::MaxHelpers, [&](bool caller) {
        if (!caller) {
            ++jobs;
            notSetUp += setUp ? 0 : 1;
        }
    });
    releaser.join();
    EXPECT_EQ(jobs.load(), Crew::MaxHelpers);
    EXPECT_EQ(notSetUp.load(), 0u);
    EXPECT_EQ(crew->helpers(), Crew::MaxHelpers);  // the run started none of its own
}

// A fake system under a folder of its own: /proc/self/{cgroup,mountinfo} and the group files.
class CgroupLimitTest : public ::testing::Test {
protected:
    void write(const std::string& path, const std::string& text) {
        const fs::path p = root_ / path.substr(1);
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    unsigned limit() const { return cgroupCpuLimit(root_.string()); }

    test::TempDir tmp_;
    fs::path root_ = tmp_.path();
};

TEST_F(CgroupLimitTest, VersionTwoTakesTheTightestQuotaOnTheWayUp) {
    write("/proc/self/cgroup", "0::/user/app\n");
    write("/proc/self/mountinfo",
          "30 1 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n");
    write("/sys/fs/cgroup/user/app/cpu.max", "max 100000\n");
    EXPECT_EQ(limit(), 0u);
    write("/sys/fs/cgroup/user/cpu.max", "250000 100000\n");
    EXPECT_EQ(limit(), 3u);  // 2.5 CPUs keep three threads busy part of the time
    write("/sys/fs/cgroup/user/app/cpu.max", "100000 100000\n");
    EXPECT_EQ(limit(), 1u);
}

TEST_F(CgroupLimitTest, VersionOneFindsTheGroupBelowAMountOfPartOfTheHierarchy) {
    write("/proc/self/cgroup", "5:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n");
    write("/proc/self/mountinfo",
          "40 30 0:35 /docker/abc /sys/fs/cgroup/cpu,cpuacct ro - cgroup cgroup rw,cpu,cpuacct\n"
          "41 30 0:36 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n");
    write("/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
    write("/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(limit(), 0u);
    write("/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "200000\n");
    // The group's path as the host names it means nothing inside this mount.
    write("/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "100000\n");
    write("/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(limit(), 2u);
}

TEST_F(CgroupLimitTest, NoFilesMeanNoLimit) {
    EXPECT_EQ(limit(), 0u);
    write("/proc/self/cgroup", "garbage\n");
    write("/proc/self/mountinfo", "not a mount line\n");
    EXPECT_EQ(limit(), 0u);
}

TEST(UsableCpus, AtLeastOneAndNoMoreThanTheAffinityMaskAllows) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const unsigned cpus = usableCpus();
    EXPECT_GE(cpus, 1u);
    EXPECT_LE(cpus, static_cast<unsigned>(CPU_COUNT(&set)));
    EXPECT_EQ(threadsFor(10, 1 << 14), 1u);
    EXPECT_LE(threadsFor(std::size_t{1} << 30, 1 << 14), cpus);
}

}  // namespace
}  // namespace korvani
