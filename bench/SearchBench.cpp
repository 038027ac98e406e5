// Times globalSearch over collections on disk, warm cache, the way the search window runs it,
// beside `rg -lF WORD DIR` on the same folder: one search here, then one rg run, and so on in
// turn, the medians compared. rg is timed as a whole process, our search as the window would
// wait for it (the collection already loaded). With --floor=PROGRAM (ReadFloor, built beside
// it), the same again beside the floor's own time for opening, reading and closing every note
// on every usable core.
//
//   SearchBench [--word=W]... [--runs=N] [--about=TEXT] [--label=TEXT] [--table=FILE]
//               [--anchor=PROGRAM] [--floor=PROGRAM] DIR...
//
// --about says what the collection is (its keywords and notes) in place of the keyword count
// the catalogue gives; --label is added after the word.
// Words: zorblatt unless --word or KORVANI_BENCH_WORD says otherwise. Runs: --runs, else
// KORVANI_BENCH_RUNS, else 10. With --table, one row per collection and word is appended for
// bench.sh's summary. Figures only; nothing here passes or fails on speed.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "Spawn.h"
#include "collection/RunState.h"
#include "collection/StartUp.h"
#include "keywords/KeyCatalog.h"
#include "search/GlobalSearch.h"

namespace {

namespace fs = std::filesystem;

struct Options {
    std::vector<std::string> words;
    std::vector<std::string> dirs;
    std::string about;
    std::string label;
    std::string table;
    std::string anchor = "rg";
    std::string floor;
    int runs = 0;
};

bool takeValue(const std::string& arg, const char* name, std::string& value) {
    const std::string prefix = std::string("--") + name + "=";
    if (arg.rfind(prefix, 0) != 0) {
        return false;
    }
    value = arg.substr(prefix.size());
    return true;
}

Options readOptions(int argc, char** argv) {
    Options o;
    std::string value;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (takeValue(arg, "word", value)) {
            o.words.push_back(value);
        } else if (takeValue(arg, "runs", value)) {
            o.runs = std::atoi(value.c_str());
        } else if (takeValue(arg, "about", value)) {
            o.about = value;
        } else if (takeValue(arg, "label", value)) {
            o.label = value;
        } else if (takeValue(arg, "table", value)) {
            o.table = value;
        } else if (takeValue(arg, "anchor", value)) {
            o.anchor = value;
        } else if (takeValue(arg, "floor", value)) {
            o.floor = value;
        } else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "SearchBench: unknown option %s\n", arg.c_str());
            std::exit(2);
        } else {
            o.dirs.push_back(arg);
        }
    }
    if (const char* env = std::getenv("KORVANI_BENCH_COLLECTION"); o.dirs.empty() && env) {
        o.dirs.emplace_back(env);
    }
    if (o.words.empty()) {
        const char* word = std::getenv("KORVANI_BENCH_WORD");
        o.words.emplace_back(word ? word : "zorblatt");
    }
    if (o.runs <= 0) {
        o.runs = bench::pairRuns(10);
    }
    return o;
}

double searchMs(const korvani::RunState& state, const korvani::KeyCatalog& catalog,
                const std::string& word, korvani::SearchResult& result) {
    const auto start = std::chrono::steady_clock::now();
    result = korvani::globalSearch(state, catalog, word);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

std::size_t lineCount(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) {
        n += c == '\n';
    }
    return n;
}

// The floor prints "... ms, reads 123.4 ms, ..." ("threads" comes before it); 0 when it did not.
double floorReadsMs(const std::string& out) {
    const std::string field = " ms, reads ";
    const std::size_t at = out.find(field);
    return at == std::string::npos ? 0 : std::strtod(out.c_str() + at + field.size(), nullptr);
}

std::string ms(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", value);
    return text;
}

// globalSearch beside the read floor's own clock, in turn as above.
void heldAgainstFloor(const Options& o, const std::string& dir, const korvani::RunState& state,
                      const korvani::KeyCatalog& catalog, const std::string& word,
                      const std::string& measure) {
    const std::vector<std::string> floor{o.floor, dir};
    korvani::SearchResult result;
    std::vector<double> ours;
    std::vector<double> theirs;
    const auto runFloor = [&] {
        const bench::Finished f = bench::runProgram(floor, true);
        if (f.exitCode != 0) {
            std::fprintf(stderr, "SearchBench: %s failed on %s\n", o.floor.c_str(), dir.c_str());
            std::exit(1);
        }
        theirs.push_back(floorReadsMs(f.out));
    };
    runFloor();
    theirs.clear();
    for (int i = 0; i < o.runs; ++i) {
        if (i % 2 == 0) {
            ours.push_back(searchMs(state, catalog, word, result));
            runFloor();
        } else {
            runFloor();
            ours.push_back(searchMs(state, catalog, word, result));
        }
    }
    const double oursMs = bench::median(ours);
    const double floorMs = bench::median(theirs);
    const double ratio = floorMs > 0 ? oursMs / floorMs : 0;
    std::printf(
        "  beside the read floor: GlobalSearch median %.1f ms; %s median %.1f ms; ratio "
        "%.2fx over %d pairs\n",
        oursMs, fs::path(o.floor).filename().c_str(), floorMs, ratio, o.runs);
    std::fflush(stdout);
    bench::tableRow(o.table.c_str(), measure, ms(oursMs), "ReadFloor (every note read)",
                    ms(floorMs), ratio);
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = readOptions(argc, argv);
    if (o.dirs.empty()) {
        std::printf(
            "SearchBench: no collection given (SearchBench DIR, or "
            "KORVANI_BENCH_COLLECTION=DIR); nothing timed\n");
        return 0;
    }

    const auto home = fs::current_path();
    for (const std::string& given : o.dirs) {
        const std::string dir = fs::absolute(given).string();
        korvani::RunState state;
        korvani::KeyCatalog catalog;
        try {
            fs::current_path(dir);
            const bool loaded = korvani::loadForReading(state, catalog);
            fs::current_path(home);
            if (!loaded) {
                std::fprintf(stderr, "SearchBench: no collection in %s\n", dir.c_str());
                return 1;
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "SearchBench: %s: %s\n", dir.c_str(), e.what());
            return 1;
        }

        for (const std::string& word : o.words) {
            const std::vector<std::string> anchor{o.anchor, "-lF", word, dir};
            // One untimed run each warms the cache and says what each side finds.
            korvani::SearchResult result;
            searchMs(state, catalog, word, result);
            const bench::Finished first = bench::runProgram(anchor, true);
            if (first.exitCode < 0 || first.exitCode > 1) {
                std::fprintf(stderr, "SearchBench: %s failed (exit %d)\n", o.anchor.c_str(),
                             first.exitCode);
                return 1;
            }

            std::vector<double> ours;
            std::vector<double> theirs;
            for (int i = 0; i < o.runs; ++i) {
                // The order turns round each time, so neither side always runs second.
                if (i % 2 == 0) {
                    ours.push_back(searchMs(state, catalog, word, result));
                    theirs.push_back(bench::runProgram(anchor, false).wallMs);
                } else {
                    theirs.push_back(bench::runProgram(anchor, false).wallMs);
                    ours.push_back(searchMs(state, catalog, word, result));
                }
            }
            const double oursMs = bench::median(ours);
            const double theirMs = bench::median(theirs);
            const double ratio = theirMs > 0 ? oursMs / theirMs : 0;
            const std::string about =
                o.about.empty() ? std::to_string(catalog.count()) + " keywords" : o.about;
            std::printf(
                "%s \"%s\" (%s%s%s): GlobalSearch median %.1f ms, %zu rows%s%s; "
                "%s -lF median %.1f ms, %zu files; ratio %.2fx over %d pairs\n",
                fs::path(dir).filename().c_str(), word.c_str(), about.c_str(),
                o.label.empty() ? "" : ", ", o.label.c_str(), oursMs, result.rows.size(),
                result.error ? ", stopped: " : "", result.error.value_or("").c_str(),
                o.anchor.c_str(), theirMs, lineCount(first.out), ratio, o.runs);
            std::fflush(stdout);
            const std::string measure = "GlobalSearch in the program, " + about + ", \"" + word +
                                        "\"" + (o.label.empty() ? "" : ", " + o.label);
            bench::tableRow(o.table.c_str(), measure, ms(oursMs), o.anchor + " -lF", ms(theirMs),
                            ratio);
            if (!o.floor.empty()) {
                heldAgainstFloor(o, dir, state, catalog, word, measure);
            }
        }
    }
    return 0;
}
