// Type-ahead over a million keywords: each keystroke in the main window's keyword box is one
// selectByPrefix call, which has to stay well under a frame. The slowest keystroke of each case
// is held against a row-by-row scan of the whole catalogue timed in the same run, the cost of
// the naive way's worst keystroke.
//
//   SelectByPrefixBench [--table=FILE] [--benchmark_...]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Spawn.h"
#include "keywords/KeyCatalog.h"
#include "keywords/TypeAhead.h"

namespace {

constexpr int KeywordCount = 1'000'000;

const char* const Words[] = {
    "phone", "photo",  "xmas",   "smith",  "maxwell", "john",   "susan",  "invoice", "parts",
    "auto",  "doctor", "client", "recipe", "garden",  "travel", "budget", "letter",  "notes",
    "tax",   "car",    "house",  "school", "music",   "book",   "work",   "Project", "Meeting",
    "Order", "Ideas",  "Rent",   "Bank",   "Vet",     "Gift",   "Plan",   "Zoo",     "Quote"};

std::string makeKeyword(std::mt19937& rng) {
    std::uniform_int_distribution<std::size_t> word(0, std::size(Words) - 1);
    std::uniform_int_distribution<int> parts(1, 3);
    std::uniform_int_distribution<int> number(0, 99999);
    std::string k = Words[word(rng)];
    for (int i = parts(rng); i > 1; --i) {
        k += ' ';
        k += Words[word(rng)];
    }
    k += ' ';
    k += std::to_string(number(rng));
    return k.substr(0, 32);
}

// Sorted like a loaded index, keywords stored in file order as start-up stores them.
const korvani::KeyCatalog& catalogue() {
    static const korvani::KeyCatalog catalog = [] {
        std::mt19937 rng(1);
        std::vector<korvani::KeyCatalog::Entry> entries;
        entries.reserve(KeywordCount);
        for (int i = 0; i < KeywordCount; ++i) {
            entries.push_back({makeKeyword(rng), i / 5, i});
        }
        korvani::KeyCatalog c;
        c.assign(std::move(entries));
        return c;
    }();
    return catalog;
}

// Every prefix of some real keywords as they are typed, and of texts no keyword begins with.
std::vector<std::string> keystrokes() {
    const korvani::KeyCatalog& c = catalogue();
    std::vector<std::string> typed;
    std::mt19937 rng(2);
    std::uniform_int_distribution<int> row(0, c.count() - 1);
    std::vector<std::string> texts;
    for (int i = 0; i < 20; ++i) {
        texts.emplace_back(c.keyword(row(rng)));
    }
    texts.emplace_back("Zoo Zoo Zoo 99999x");  // matches for a while, then misses
    texts.emplace_back("qwerty");
    texts.emplace_back("PHONE");
    for (const std::string& t : texts) {
        for (std::size_t n = 1; n <= t.size(); ++n) {
            typed.push_back(t.substr(0, n));
        }
    }
    return typed;
}

void BM_TypeKeywords(benchmark::State& state) {
    const korvani::KeyCatalog& c = catalogue();
    const std::vector<std::string> typed = keystrokes();
    std::size_t i = 0;
    double slowest = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(korvani::selectByPrefix(c, typed[i]));
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        slowest = std::max(slowest, took.count());
        i = (i + 1) % typed.size();
    }
    state.counters["keystrokes"] = static_cast<double>(typed.size());
    state.counters["slowest_us"] = slowest;
}
BENCHMARK(BM_TypeKeywords)->Unit(benchmark::kMicrosecond);

// A text no keyword begins with.
void BM_Miss(benchmark::State& state) {
    const korvani::KeyCatalog& c = catalogue();
    for (auto _ : state) {
        benchmark::DoNotOptimize(korvani::selectByPrefix(c, "qwerty"));
    }
}
BENCHMARK(BM_Miss)->Unit(benchmark::kMicrosecond);

// Every text of one and two bytes, the way a keystroke's worst case is looked for.
std::vector<std::string> shortTexts() {
    std::vector<std::string> texts;
    for (int a = 1; a < 256; ++a) {
        texts.emplace_back(1, static_cast<char>(a));
        for (int b = 1; b < 256; ++b) {
            texts.push_back({static_cast<char>(a), static_cast<char>(b)});
        }
    }
    return texts;
}

// Times each text once per pass and reports the slowest keystroke beside the mean: a frame
// is lost to the worst one, not to the average.
void timeEach(benchmark::State& state, const korvani::KeyCatalog& c,
              const std::vector<std::string>& texts) {
    double slowest = 0;
    double total = 0;
    std::size_t calls = 0;
    for (auto _ : state) {
        for (const std::string& t : texts) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(korvani::selectByPrefix(c, t));
            const std::chrono::duration<double, std::micro> took =
                std::chrono::steady_clock::now() - start;
            slowest = std::max(slowest, took.count());
            total += took.count();
            ++calls;
        }
    }
    state.counters["texts"] = static_cast<double>(texts.size());
    state.counters["mean_us"] = calls ? total / static_cast<double>(calls) : 0;
    state.counters["slowest_us"] = slowest;
}

// After renames that put rows out of place: the given number of rows renamed to keywords that
// sort elsewhere. Renamed rows stay where they were, so every later keystroke has them to
// look at too.
void BM_AfterRenames(benchmark::State& state) {
    korvani::KeyCatalog c;
    {
        std::vector<korvani::KeyCatalog::Entry> entries;
        const korvani::KeyCatalog& sorted = catalogue();
        entries.reserve(static_cast<std::size_t>(sorted.count()));
        for (int row = 0; row < sorted.count(); ++row) {
            entries.push_back({std::string(sorted.keyword(row)), sorted.noteNumber(row), row});
        }
        c.assign(std::move(entries));
    }
    const auto renames = static_cast<int>(state.range(0));
    const int step = c.count() / renames;
    std::mt19937 rng(3);
    for (int i = 0; i < renames; ++i) {
        // Half to the two ends, half to keywords that sort anywhere.
        const std::string keyword = i % 4 == 0   ? "zzz renamed"
                                    : i % 4 == 1 ? "AAA renamed"
                                                 : makeKeyword(rng);
        c.replaceKeyword(i * step, keyword);
    }
    std::vector<std::string> typed = keystrokes();
    if (renames >= 2000) {
        const std::vector<std::string> all = shortTexts();
        typed.insert(typed.end(), all.begin(), all.end());
    }
    timeEach(state, c, typed);
    state.counters["misplaced"] = static_cast<double>(c.misplacedRows().size());
}
BENCHMARK(BM_AfterRenames)
    ->Arg(1)
    ->Arg(100)
    ->Arg(2000)
    ->Arg(3000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A million keywords that all begin with the same lowercase letters, typed in capitals and in
// every one- and two-byte text: the rows that fold alike are the whole catalogue, and none of
// them begins with "X".
void BM_OnePrefixGroup(benchmark::State& state) {
    static const korvani::KeyCatalog c = [] {
        std::mt19937 rng(4);
        std::vector<korvani::KeyCatalog::Entry> entries;
        entries.reserve(KeywordCount);
        for (int i = 0; i < KeywordCount; ++i) {
            std::string k = "xmas" + makeKeyword(rng);
            for (char& ch : k) {
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            }
            entries.push_back({k.substr(0, 32), i, i});
        }
        korvani::KeyCatalog catalog;
        catalog.assign(std::move(entries));
        return catalog;
    }();
    std::vector<std::string> typed{"X", "Xm", "Xmas", "XMAS", "xmaS", "xMas", "xmasP", "xmas"};
    const std::vector<std::string> all = shortTexts();
    typed.insert(typed.end(), all.begin(), all.end());
    timeEach(state, c, typed);
}
BENCHMARK(BM_OnePrefixGroup)->Iterations(1)->Unit(benchmark::kMillisecond);

// The anchor: the first row whose keyword begins with a text no keyword begins with, looked for
// row by row, so every row is looked at.
void BM_RowByRowScan(benchmark::State& state) {
    const korvani::KeyCatalog& c = catalogue();
    const std::string_view text = "qwerty";
    for (auto _ : state) {
        int found = -1;
        for (int row = 0; row < c.count(); ++row) {
            if (c.keyword(row).substr(0, text.size()) == text) {
                found = row;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_RowByRowScan)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

// Keeps the console report and remembers each case's slowest keystroke and the scan's median.
class RememberingReporter : public benchmark::ConsoleReporter {
public:
    std::vector<std::pair<std::string, double>> slowestUs;  // in the order run
    double scanUs = 0;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const std::string name = run.run_name.function_name;
            if (name == "BM_RowByRowScan") {
                if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                    scanUs = run.GetAdjustedRealTime();
                }
            } else if (const auto it = run.counters.find("slowest_us"); it != run.counters.end()) {
                const std::string args = run.run_name.args;
                slowestUs.emplace_back(args.empty() ? name : name + "/" + args, it->second.value);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

std::string caseName(const std::string& name) {
    if (name == "BM_TypeKeywords") {
        return "type-ahead slowest key, real keywords typed";
    }
    if (name == "BM_OnePrefixGroup") {
        return "type-ahead slowest key, 10^6 one-prefix group, 1-2 byte texts";
    }
    const std::string renames = name.substr(name.find('/') + 1);
    return "type-ahead slowest key, after " + renames + " renames" +
           (std::stoi(renames) >= 2000 ? ", 1-2 byte texts" : "");
}

}  // namespace

int main(int argc, char** argv) {
    std::string table;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--table=", 0) == 0) {
            table = arg.substr(8);
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RememberingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    if (reporter.scanUs > 0) {
        std::printf("row-by-row scan of %d keywords: median %.0f us\n", catalogue().count(),
                    reporter.scanUs);
    }
    for (const auto& [name, slowest] : reporter.slowestUs) {
        char ours[32];
        char scan[32];
        std::snprintf(ours, sizeof ours, "%.3f ms", slowest / 1000);
        std::snprintf(scan, sizeof scan, "%.3f ms", reporter.scanUs / 1000);
        std::printf("%s: %s (%.2fx the scan; a quarter frame at 60 Hz is 4.2 ms)\n",
                    caseName(name).c_str(), ours,
                    reporter.scanUs > 0 ? slowest / reporter.scanUs : 0);
        if (reporter.scanUs > 0) {
            bench::tableRow(table.c_str(), caseName(name), ours, "row-by-row scan, 10^6 rows", scan,
                            slowest / reporter.scanUs);
        }
    }
    return 0;
}
