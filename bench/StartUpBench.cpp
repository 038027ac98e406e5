// Times startUp on a collection of a million keywords beside the single-thread floor of any
// loader, the program `StartUpSortFloor DIR` built beside it (one read, parse, each keyword
// folded once, one stable sort in the program's order): one start-up here, then one anchor
// run, and so on in turn, the medians compared. The anchor's own figure (open to sorted, as startUp
// is timed) is the one held against; its whole-process time is shown too. Then the memory the
// loaded catalogue costs per keyword, at its peak and once loaded, beside the anchor's peak.
//
//   StartUpBench [--anchor=PROGRAM] [--empty=DIR] [--runs=N] [--about=TEXT] [--table=FILE]
//                [DIR]
//
// DIR defaults to /tmp/korvani-collection-1000000-200000, made with the make-collection built
// beside this program when it is missing. --empty names a collection of one keyword, for the
// anchor's memory above an empty collection. --about says what the collection is (its keywords
// and notes) in place of the keyword count the catalogue gives. Figures only.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Spawn.h"
#include "collection/RunState.h"
#include "collection/StartUp.h"
#include "keywords/KeyCatalog.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* DefaultDir = "/tmp/korvani-collection-1000000-200000";

// The tool writes the collection's own path into korvani.ini, so it is made in place; the
// marker file says it was finished, so an interrupted run is made again rather than reused.
// The same collection as bench.sh makes, so either may make it for the other.
bool ensureCollection(const std::string& dir, const fs::path& self) {
    const fs::path marker = fs::path(dir) / ".complete";
    if (fs::exists(marker)) {
        return true;
    }
    if (dir != DefaultDir) {
        std::fprintf(stderr, "StartUpBench: %s is not a finished collection\n", dir.c_str());
        return false;
    }
    const fs::path tool = self.parent_path() / "make-collection";
    std::fprintf(stderr, "Making the collection in %s with %s ...\n", dir.c_str(), tool.c_str());
    // In bench.sh's order, which compares the marker with the arguments it would give.
    const std::string arguments =
        "--keywords 1000000 --seed 1 --notes 200000 --plant zorblatt=2000 --plant qwxnothere=0";
    const std::string command =
        "'" + tool.string() + "' '" + dir + "' " + arguments + " --force >&2";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "StartUpBench: make-collection failed\n");
        return false;
    }
    std::ofstream(marker) << arguments << "\n";
    return true;
}

struct Options {
    std::string dir = DefaultDir;
    std::string anchor;
    std::string empty;
    std::string table;
    std::string about;
    int runs = 0;
};

Options readOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](const char* name, std::string& into) {
            const std::string prefix = std::string("--") + name + "=";
            if (arg.rfind(prefix, 0) != 0) {
                return false;
            }
            into = arg.substr(prefix.size());
            return true;
        };
        std::string runs;
        if (value("anchor", o.anchor) || value("empty", o.empty) || value("table", o.table) ||
            value("about", o.about)) {
            continue;
        }
        if (value("runs", runs)) {
            o.runs = std::atoi(runs.c_str());
        } else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "StartUpBench: unknown option %s\n", arg.c_str());
            std::exit(2);
        } else {
            o.dir = fs::absolute(arg).string();
        }
    }
    if (o.runs <= 0) {
        o.runs = bench::pairRuns(10);
    }
    // Both are used from inside the collection's folder.
    for (std::string* path : {&o.anchor, &o.empty}) {
        if (!path->empty() && path->find('/') != std::string::npos) {
            *path = fs::absolute(*path).string();
        }
    }
    return o;
}

double startUpMs(int& keywords) {
    korvani::RunState run;
    korvani::KeyCatalog catalog;
    const auto start = std::chrono::steady_clock::now();
    korvani::startUp(run, catalog);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    keywords = catalog.count();
    return took.count();
}

// The anchor prints "... total 123.4 ms ..."; 0 when it did not.
double anchorTotalMs(const std::string& out) {
    const std::size_t at = out.find("total ");
    return at == std::string::npos ? 0 : std::strtod(out.c_str() + at + 6, nullptr);
}

long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
        }
    }
    return -1;
}

struct Memory {
    long beforeKiB = 0;
    long peakKiB = 0;
    long afterKiB = 0;
    long keywords = 0;
};

// Measured in a child forked before anything was timed, its peak reset first, so no earlier
// load counts: resident memory just before startUp, its peak during it, and what stays with
// the catalogue (and the settings object) still alive. What the allocator keeps of the load's
// temporary buffers counts too, as it would in the program.
bool measureMemory(Memory& m) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::ofstream("/proc/self/clear_refs") << "5\n";  // the peak starts again from here
        korvani::RunState run;
        korvani::KeyCatalog catalog;
        Memory got;
        got.beforeKiB = statusKiB("VmRSS");
        try {
            korvani::startUp(run, catalog);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "StartUp failed: %s\n", e.what());
            ::_exit(1);
        }
        got.afterKiB = statusKiB("VmRSS");
        got.peakKiB = statusKiB("VmHWM");
        got.keywords = catalog.count();
        const ssize_t written = ::write(pipeFds[1], &got, sizeof got);
        ::_exit(written == static_cast<ssize_t>(sizeof got) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    const ssize_t got = ::read(pipeFds[0], &m, sizeof m);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return got == static_cast<ssize_t>(sizeof m) && m.keywords > 0;
}

std::string ms(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", value);
    return text;
}

std::string bytes(double value, const char* unit) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f %s", value, unit);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = readOptions(argc, argv);
    if (!ensureCollection(o.dir, fs::canonical("/proc/self/exe"))) {
        return 1;
    }
    std::error_code ec;
    fs::current_path(o.dir, ec);
    if (ec) {
        std::fprintf(stderr, "StartUpBench: cannot enter %s: %s\n", o.dir.c_str(),
                     ec.message().c_str());
        return 1;
    }
    const double indexBytes = static_cast<double>(fs::file_size("dbase.dat", ec));

    // A started program's peak counts its parent's resident memory at the start too, so the
    // anchor's memory is measured first, while this process is still small; the same count
    // taken on a collection of one keyword is the floor it stands on.
    double anchorPeakKiB = 0;
    if (!o.anchor.empty() && !o.empty.empty()) {
        std::vector<double> full;
        std::vector<double> empty;
        for (int i = 0; i < 3; ++i) {
            full.push_back(
                static_cast<double>(bench::runProgram({o.anchor, o.dir}, false).peakKiB));
            empty.push_back(
                static_cast<double>(bench::runProgram({o.anchor, o.empty}, false).peakKiB));
        }
        anchorPeakKiB = bench::median(full) - bench::median(empty);
    }

    Memory memory;
    const bool measured = measureMemory(memory);

    int keywords = 0;
    startUpMs(keywords);  // warms the page cache and the allocator's first pages
    const std::vector<std::string> anchor{o.anchor, o.dir};
    if (!o.anchor.empty()) {
        bench::runProgram(anchor, false);
    }
    std::vector<double> ours;
    std::vector<double> anchorTotal;
    std::vector<double> anchorWall;
    const auto runAnchor = [&] {
        const bench::Finished f = bench::runProgram(anchor, true);
        anchorTotal.push_back(anchorTotalMs(f.out));
        anchorWall.push_back(f.wallMs);
    };
    for (int i = 0; i < o.runs; ++i) {
        if (o.anchor.empty()) {
            ours.push_back(startUpMs(keywords));
        } else if (i % 2 == 0) {
            ours.push_back(startUpMs(keywords));
            runAnchor();
        } else {
            runAnchor();
            ours.push_back(startUpMs(keywords));
        }
    }

    const double oursMs = bench::median(ours);
    const std::string about = o.about.empty() ? std::to_string(keywords) + " keywords" : o.about;
    std::printf("StartUp, %s (%d keywords loaded): median %.1f ms over %d runs\n", about.c_str(),
                keywords, oursMs, o.runs);
    if (!o.anchor.empty()) {
        const double totalMs = bench::median(anchorTotal);
        const double wallMs = bench::median(anchorWall);
        std::printf(
            "StartUpSortFloor: median %.1f ms by its own clock, %.1f ms as a whole "
            "process; ratio %.2fx (%.2fx against the whole process) over %d pairs\n",
            totalMs, wallMs, totalMs > 0 ? oursMs / totalMs : 0, wallMs > 0 ? oursMs / wallMs : 0,
            o.runs);
        bench::tableRow(o.table.c_str(), "start-up, " + about + " (StartUp)", ms(oursMs),
                        "StartUpSortFloor", ms(totalMs), totalMs > 0 ? oursMs / totalMs : 0);
    }

    if (!measured) {
        std::printf("resident memory: not measured (the start-up child failed)\n");
        return 0;
    }
    const double count = static_cast<double>(memory.keywords);
    const double peakPer = static_cast<double>(memory.peakKiB - memory.beforeKiB) * 1024 / count;
    const double steadyPer = static_cast<double>(memory.afterKiB - memory.beforeKiB) * 1024 / count;
    std::printf(
        "resident memory: %ld KiB before StartUp, peak %ld KiB, %ld KiB after, %ld keywords: "
        "%.1f bytes per keyword at the peak, %.1f once loaded\n",
        memory.beforeKiB, memory.peakKiB, memory.afterKiB, memory.keywords, peakPer, steadyPer);
    const double anchorPer = anchorPeakKiB * 1024 / count;

    if (anchorPer > 0) {
        std::printf("StartUpSortFloor: peak %.1f bytes per keyword above an empty collection\n",
                    anchorPer);
        bench::tableRow(o.table.c_str(), "peak memory above an empty collection, " + about,
                        bytes(peakPer, "B/keyword"), "StartUpSortFloor peak",
                        bytes(anchorPer, "B/keyword"), peakPer / anchorPer);
    }
    if (indexBytes > 0) {
        // Once loaded, against what the index itself takes on disk per live keyword.
        const double indexPer = indexBytes / count;
        bench::tableRow(o.table.c_str(), "steady memory, catalogue loaded, " + about,
                        bytes(steadyPer, "B/keyword"), "dbase.dat on disk",
                        bytes(indexPer, "B/keyword"), steadyPer / indexPer);
    }
    return 0;
}
