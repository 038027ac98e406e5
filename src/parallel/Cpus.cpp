#include "parallel/Cpus.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

namespace korvani {
namespace {

std::string readSmallFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string();
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

bool hasItem(std::string_view commaList, std::string_view item) {
    const auto items = split(commaList, ',');
    return std::find(items.begin(), items.end(), item) != items.end();
}

// Where a group's files are: the mount of its hierarchy, and the group's path below that mount.
struct GroupDir {
    std::string mount;
    std::string path;  // "" or "/a/b"
};

// The path of this process's group in the hierarchy a /proc/self/cgroup line names: "0::/a/b"
// for version 2, "4:cpu,cpuacct:/a/b" for version 1.
bool groupPath(const std::string& cgroupFile, bool v2, std::string& path) {
    std::istringstream lines(cgroupFile);
    for (std::string line; std::getline(lines, line);) {
        const auto fields = split(line, ':');
        if (fields.size() < 3) {
            continue;
        }
        const bool matches = v2 ? fields[0] == "0" && fields[1].empty() : hasItem(fields[1], "cpu");
        if (matches) {
            // A path may itself hold colons; everything after the second one is the path.
            path = line.substr(fields[0].size() + fields[1].size() + 2);
            return true;
        }
    }
    return false;
}

// Finds the mount of the hierarchy in /proc/self/mountinfo and turns the group's path into a
// folder below it. A mount may show only part of the hierarchy (its root field), as in a
// container: the path is then taken relative to that root.
bool groupDir(const std::string& mountinfo, bool v2, const std::string& path, GroupDir& dir) {
    std::istringstream lines(mountinfo);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos) {
            continue;
        }
        const auto before = split(std::string_view(line).substr(0, dash), ' ');
        const auto after = split(std::string_view(line).substr(dash + 3), ' ');
        if (before.size() < 5 || after.size() < 3) {
            continue;
        }
        const bool matches =
            v2 ? after[0] == "cgroup2" : after[0] == "cgroup" && hasItem(after[2], "cpu");
        if (!matches) {
            continue;
        }
        std::string_view root = before[3];
        if (root == "/") {
            root = "";
        }
        if (!std::string_view(path).starts_with(root)) {
            continue;
        }
        std::string below = path.substr(root.size());
        if (below == "/") {
            below.clear();
        }
        if (!below.empty() && below.front() != '/') {
            continue;  // root "/a" is no prefix of "/ab"
        }
        dir = {std::string(before[4]), below};
        return true;
    }
    return false;
}

unsigned wholeCpus(std::int64_t quota, std::int64_t period) {
    if (quota <= 0 || period <= 0) {
        return 0;
    }
    const std::int64_t cpus = (quota + period - 1) / period;
    return static_cast<unsigned>(std::min<std::int64_t>(cpus, std::numeric_limits<int>::max()));
}

std::int64_t number(std::string_view text) {
    std::int64_t value = 0;
    std::istringstream(std::string(text)) >> value;
    return value;
}

// A group's own limit: cpu.max ("max 100000" or "200000 100000") in version 2,
// cpu.cfs_quota_us (-1 for none) over cpu.cfs_period_us in version 1.
unsigned limitOf(const std::string& folder, bool v2) {
    if (v2) {
        const std::string max = readSmallFile(folder + "/cpu.max");
        const auto fields = split(max, ' ');  // views into max
        if (fields.size() < 2 || fields[0] == "max") {
            return 0;
        }
        return wholeCpus(number(fields[0]), number(fields[1]));
    }
    return wholeCpus(number(readSmallFile(folder + "/cpu.cfs_quota_us")),
                     number(readSmallFile(folder + "/cpu.cfs_period_us")));
}

// The tightest limit on the way from the group up to the top of the hierarchy.
unsigned limitInHierarchy(const std::string& root, bool v2) {
    std::string path;
    GroupDir dir;
    if (!groupPath(readSmallFile(root + "/proc/self/cgroup"), v2, path) ||
        !groupDir(readSmallFile(root + "/proc/self/mountinfo"), v2, path, dir)) {
        return 0;
    }
    unsigned tightest = 0;
    std::string below = dir.path;
    for (;;) {
        const unsigned limit = limitOf(root + dir.mount + below, v2);
        if (limit != 0 && (tightest == 0 || limit < tightest)) {
            tightest = limit;
        }
        if (below.empty()) {
            return tightest;
        }
        below.resize(below.rfind('/'));
    }
}

unsigned affinityCpus() {
    // The mask may be larger than the fixed cpu_set_t on machines of more than 1024 CPUs.
    for (int size = CPU_SETSIZE; size <= (1 << 16); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (set == nullptr) {
            break;
        }
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        if (sched_getaffinity(0, bytes, set) == 0) {
            const int count = CPU_COUNT_S(bytes, set);
            CPU_FREE(set);
            return count > 0 ? static_cast<unsigned>(count) : 1;
        }
        CPU_FREE(set);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

unsigned cgroupCpuLimit(const std::string& root) {
    const unsigned v2 = limitInHierarchy(root, true);
    const unsigned v1 = limitInHierarchy(root, false);
    if (v1 == 0 || v2 == 0) {
        return std::max(v1, v2);
    }
    return std::min(v1, v2);
}

unsigned usableCpus() {
    // Reading the group's files takes a good part of a millisecond, and a search asks several
    // times over: what was read stands for a second.
    using Clock = std::chrono::steady_clock;
    static std::atomic<unsigned> known{0};
    static std::atomic<Clock::rep> readAt{0};
    const Clock::rep now = Clock::now().time_since_epoch().count();
    const unsigned last = known.load(std::memory_order_acquire);
    if (last != 0 &&
        now - readAt.load(std::memory_order_relaxed) <
            std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)).count()) {
        return last;
    }
    const unsigned cpus = affinityCpus();
    const unsigned quota = cgroupCpuLimit();
    const unsigned usable = quota != 0 ? std::min(cpus, quota) : cpus;
    readAt.store(now, std::memory_order_relaxed);
    known.store(usable, std::memory_order_release);
    return usable;
}

unsigned threadsFor(std::size_t items, std::size_t perThread) {
    const std::size_t worth = perThread == 0 ? items : items / perThread;
    if (worth <= 1) {
        return 1;
    }
    return static_cast<unsigned>(std::min<std::size_t>(worth, usableCpus()));
}

}  // namespace korvani
