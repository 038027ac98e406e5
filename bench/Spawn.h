#pragma once

// What a benchmark needs to hold an in-process figure against another program run beside it:
// that program's whole-process wall time, peak memory and output, and medians of paired runs.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

struct Finished {
    double wallMs = 0;
    long peakKiB = 0;
    int exitCode = -1;  // -1: did not start or did not exit normally
    std::string out;    // standard output, when asked for
};

// Runs argv to its end, its standard error kept, its standard output read when capture is set
// and thrown away otherwise.
inline Finished runProgram(const std::vector<std::string>& argv, bool capture) {
    Finished f;
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (capture) {
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return f;
        }
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (capture) {
        ::close(pipeFds[1]);
        if (spawned == 0) {
            char buffer[4096];
            ssize_t n = 0;
            while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
                f.out.append(buffer, static_cast<std::size_t>(n));
            }
        }
        ::close(pipeFds[0]);
    }
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0]);
        return f;
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    f.wallMs = took.count();
    f.peakKiB = usage.ru_maxrss;
    f.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return f;
}

inline double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Runs per pair: KORVANI_BENCH_RUNS, or fallback.
inline int pairRuns(int fallback) {
    if (const char* env = std::getenv("KORVANI_BENCH_RUNS")) {
        const int n = std::atoi(env);
        if (n > 0) {
            return n;
        }
    }
    return fallback;
}

// Appends one row to the table bench.sh prints at the end: measure, ours, anchor, ratio.
inline void tableRow(const char* tablePath, const std::string& measure, const std::string& ours,
                     const std::string& anchor, const std::string& anchorValue, double ratio) {
    if (!tablePath || !*tablePath) {
        return;
    }
    if (std::FILE* t = std::fopen(tablePath, "a")) {
        // Small ratios keep a digit that means something.
        std::fprintf(t, ratio < 0.1 ? "%s\t%s\t%s\t%s\t%.3fx\n" : "%s\t%s\t%s\t%s\t%.2fx\n",
                     measure.c_str(), ours.c_str(), anchor.c_str(), anchorValue.c_str(), ratio);
        std::fclose(t);
    }
}

}  // namespace bench
