// Times GlobalSearch over collections on disk, warm cache, the way the search window runs it.
//
//   SearchBench [DIR...] [--benchmark_...]     or     KORVANI_BENCH_COLLECTION=DIR SearchBench
//
// The word is zorblatt unless KORVANI_BENCH_WORD says otherwise. Besides the usual report, one
// line per collection gives the best single search: "best <dir> <ms> ms <rows> rows".

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/GlobalSearch.h"
#include "catalogue/KeyCatalog.h"
#include "catalogue/RunState.h"
#include "catalogue/StartUp.h"

namespace {

struct Collection {
    std::string dir;
    korvani::RunState state;
    korvani::KeyCatalog catalog;
    double bestMs = std::numeric_limits<double>::infinity();
    std::size_t rows = 0;
    std::string error;
};

std::string searchWord() {
    const char* word = std::getenv("KORVANI_BENCH_WORD");
    return word ? word : "zorblatt";
}

void searchCollection(benchmark::State& bench, Collection* c, const std::string& word) {
    for (auto _ : bench) {
        const auto start = std::chrono::steady_clock::now();
        korvani::SearchResult result = korvani::GlobalSearch(c->state, c->catalog, word);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        c->bestMs = std::min(c->bestMs, took.count());
        c->rows = result.rows.size();
        c->error = result.error.value_or("");
        benchmark::DoNotOptimize(result);
    }
    bench.counters["keywords"] = c->catalog.count();
    bench.counters["rows"] = static_cast<double>(c->rows);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> flags{argv[0]};
    std::vector<std::string> dirs;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) == 0) {
            flags.push_back(argv[i]);
        } else {
            dirs.push_back(arg);
        }
    }
    if (const char* env = std::getenv("KORVANI_BENCH_COLLECTION"); dirs.empty() && env) {
        dirs.emplace_back(env);
    }
    if (dirs.empty()) {
        std::printf(
            "SearchBench: no collection given (SearchBench DIR, or "
            "KORVANI_BENCH_COLLECTION=DIR); nothing timed\n");
        return 0;
    }

    const std::string word = searchWord();
    std::vector<std::unique_ptr<Collection>> collections;
    const auto home = std::filesystem::current_path();
    for (const std::string& dir : dirs) {
        auto c = std::make_unique<Collection>();
        c->dir = std::filesystem::absolute(dir).string();
        std::filesystem::current_path(c->dir);
        korvani::StartUp(c->state, c->catalog);
        std::filesystem::current_path(home);
        const std::string name =
            "GlobalSearch/" + std::filesystem::path(c->dir).filename().string();
        benchmark::RegisterBenchmark(name.c_str(), searchCollection, c.get(), word)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1.0);
        collections.push_back(std::move(c));
    }

    int flagCount = static_cast<int>(flags.size());
    benchmark::Initialize(&flagCount, flags.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (const auto& c : collections) {
        std::printf("best %s %.3f ms %zu rows%s%s\n", c->dir.c_str(), c->bestMs, c->rows,
                    c->error.empty() ? "" : " stopped: ", c->error.c_str());
    }
    return 0;
}
