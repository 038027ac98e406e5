// Times StartUp on a collection of a million keywords beside the least any loader must do:
// read dbase.dat and stable-sort its keywords. Prints the ratio of the two and the resident
// memory the loaded catalogue costs per keyword. Figures only; nothing here passes or fails.
//
// The collection is made once with make-collection (found through KORVANI_SHARED, or ../shared
// beside the source tree) and kept in /tmp/korvani-bench-1m for later runs.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/Collation.h"
#include "catalogue/KeyCatalog.h"
#include "catalogue/RunState.h"
#include "catalogue/StartUp.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* CollectionDir = "/tmp/korvani-bench-1m";

fs::path sharedDir() {
    if (const char* env = std::getenv("KORVANI_SHARED")) {
        return env;
    }
    if (const char* src = std::getenv("KORVANI_SOURCE_DIR")) {
        return fs::path(src) / ".." / "shared";
    }
    return fs::path(__FILE__).parent_path().parent_path() / ".." / "shared";
}

// The tool writes the collection's own path into korvani.ini, so it is made in place; the
// marker file says it was finished, so an interrupted run is made again rather than reused.
bool ensureCollection() {
    const fs::path marker = fs::path(CollectionDir) / ".complete";
    if (fs::exists(marker)) {
        return true;
    }
    const fs::path tool = sharedDir() / "tools" / "make-collection";
    std::fprintf(stderr, "Making the collection in %s with %s ...\n", CollectionDir, tool.c_str());
    const std::string command = "'" + tool.string() + "' '" + CollectionDir +
                                "' --keywords 1000000 --notes 200000 --seed 1 --force >&2";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "StartUpBench: make-collection failed\n");
        return false;
    }
    std::ofstream(marker) << "made by StartUpBench\n";
    return true;
}

std::string readWhole(const char* path) {
    std::string bytes;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return bytes;
    }
    struct stat st {};
    ::fstat(fd, &st);
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

// The floor: one read of the index, its live keywords as views into the bytes, one sort.
void BM_ReadAndSortBaseline(benchmark::State& state) {
    std::size_t count = 0;
    for (auto _ : state) {
        const std::string bytes = readWhole("dbase.dat");
        std::vector<std::string_view> keys;
        keys.reserve(bytes.size() / 37);
        for (std::size_t at = 0; at + 37 <= bytes.size(); at += 37) {
            const std::size_t length =
                std::min<std::size_t>(static_cast<unsigned char>(bytes[at + 4]), 32);
            const std::string_view key(bytes.data() + at + 5, length);
            if (key != "xxxxx") {
                keys.push_back(key);
            }
        }
        std::stable_sort(keys.begin(), keys.end(), korvani::collateLess);
        benchmark::DoNotOptimize(keys.data());
        count = keys.size();
    }
    state.counters["keywords"] = static_cast<double>(count);
}

void BM_StartUp(benchmark::State& state) {
    int count = 0;
    for (auto _ : state) {
        korvani::RunState run;
        korvani::KeyCatalog catalog;
        benchmark::DoNotOptimize(korvani::StartUp(run, catalog));
        count = catalog.count();
    }
    state.counters["keywords"] = count;
}

BENCHMARK(BM_ReadAndSortBaseline)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Keeps the console report and remembers each benchmark's time per iteration.
class RememberingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> realMs;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                realMs[run.run_name.function_name] =
                    run.GetAdjustedRealTime();  // in the benchmark's unit: ms
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// Resident memory is measured in a child forked before any benchmark ran, so no earlier load
// has left freed pages in the heap: VmRSS just before StartUp and just after it, with the
// catalogue (and the settings object) still alive. What the allocator keeps of the load's
// temporary buffers counts too, as it would in the program.
void reportMemory() {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        korvani::RunState run;
        korvani::KeyCatalog catalog;
        const long before = residentKiB();
        try {
            korvani::StartUp(run, catalog);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "StartUp failed: %s\n", e.what());
            ::_exit(1);
        }
        const long after = residentKiB();
        const long result[3] = {before, after, catalog.count()};
        const ssize_t written = ::write(pipeFds[1], result, sizeof result);
        ::_exit(written == static_cast<ssize_t>(sizeof result) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    long result[3] = {0, 0, 0};
    const ssize_t got = ::read(pipeFds[0], result, sizeof result);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (got != static_cast<ssize_t>(sizeof result) || result[2] <= 0) {
        std::printf("resident memory: not measured (the start-up child failed)\n");
        return;
    }
    const double perKeyword =
        static_cast<double>(result[1] - result[0]) * 1024.0 / static_cast<double>(result[2]);
    std::printf(
        "resident memory: %ld KiB before StartUp, %ld KiB after, %ld keywords: "
        "%.1f bytes per keyword (target <= 120)\n",
        result[0], result[1], result[2], perKeyword);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!ensureCollection()) {
        return 1;
    }
    std::error_code ec;
    fs::current_path(CollectionDir, ec);
    if (ec) {
        std::fprintf(stderr, "StartUpBench: cannot enter %s: %s\n", CollectionDir,
                     ec.message().c_str());
        return 1;
    }
    // Warm the page cache so both sides read from memory.
    benchmark::DoNotOptimize(readWhole("dbase.dat").size());

    reportMemory();
    RememberingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto base = reporter.realMs.find("BM_ReadAndSortBaseline");
    const auto ours = reporter.realMs.find("BM_StartUp");
    if (base != reporter.realMs.end() && ours != reporter.realMs.end() && base->second > 0) {
        std::printf("StartUp %.1f ms, read + sort %.1f ms: ratio %.2f (target <= 1.5)\n",
                    ours->second, base->second, ours->second / base->second);
    }
    return 0;
}
