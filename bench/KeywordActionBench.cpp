// What putting every keyword change on the disk costs: one keyword action (a rename, one record
// written) as the program makes it, with the record flushed (fdatasync) before the action counts
// as done, beside the same action without the flush, as it was before. The two run in turn, the
// order turned round each time, and the medians are compared. Figures only.
//
//   KeywordActionBench [--runs=N] [--table=FILE] [DIR]
//
// DIR is where the collection is made (default: a new folder under /tmp, which on a machine
// whose /tmp is a tmpfs shows no cost at all; give a folder on the disk the collections live on).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Spawn.h"
#include "collection/KeywordOperations.h"
#include "collection/RunState.h"
#include "collection/StartUp.h"
#include "collection/UserDialogs.h"
#include "keywords/KeyCatalog.h"
#include "storage/FileOps.h"

namespace {

namespace fs = std::filesystem;

// The file system as it was before every record write was flushed.
class NoFlush : public korvani::FileOps {
public:
    int fdatasync(int) override { return 0; }
    bool threadSafe() const override { return true; }
};

class Silent : public korvani::UserDialogs {
public:
    void tell(korvani::MessageKind, const std::string&) override {}
    bool ask(korvani::MessageKind, const std::string&, korvani::AskStyle) override { return true; }
    int chooseButton(korvani::MessageKind, const std::string&, const std::vector<std::string>&, int,
                     int onEscape) override {
        return onEscape;
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    int runs = 200;
    std::string table;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--runs=", 0) == 0) {
            runs = std::max(1, std::atoi(arg.c_str() + 7));
        } else if (arg.rfind("--table=", 0) == 0) {
            table = arg.substr(8);
        } else {
            dir = arg;
        }
    }
    const bool madeHere = dir.empty();
    if (madeHere) {
        char pattern[] = "/tmp/korvani-keyword-action-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::perror("KeywordActionBench");
            return 1;
        }
        dir = pattern;
    }
    fs::create_directories(dir);
    if (::chdir(dir.c_str()) != 0) {
        std::perror("KeywordActionBench");
        return 1;
    }

    korvani::RunState state;
    korvani::KeyCatalog catalog;
    Silent dialogs;
    korvani::startUp(state, catalog);
    const int row = korvani::createNote(state, catalog, dialogs, "phone").value_or(-1);
    if (row < 0) {
        std::fputs("KeywordActionBench: Create New failed\n", stderr);
        return 1;
    }

    NoFlush noFlush;
    std::vector<double> flushed;
    std::vector<double> unflushed;
    auto renameOnce = [&](korvani::FileOps& fs, int n) {
        state.fs = &fs;
        const auto start = std::chrono::steady_clock::now();
        korvani::renameKeyword(state, catalog, dialogs, row, [&](int r) {
            catalog.replaceKeyword(r, n % 2 == 0 ? "phone" : "mobile");
        });
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            flushed.push_back(renameOnce(korvani::FileOps::system(), 2 * i));
            unflushed.push_back(renameOnce(noFlush, 2 * i + 1));
        } else {
            unflushed.push_back(renameOnce(noFlush, 2 * i));
            flushed.push_back(renameOnce(korvani::FileOps::system(), 2 * i + 1));
        }
    }
    state.fs = &korvani::FileOps::system();

    const double ours = median(flushed);
    const double before = median(unflushed);
    std::printf(
        "one keyword action (a rename), record flushed: %.3f ms; without the flush: %.3f "
        "ms (medians of %d, in %s)\n",
        ours, before, runs, dir.c_str());
    char oursText[32];
    char beforeText[32];
    std::snprintf(oursText, sizeof oursText, "%.3f ms", ours);
    std::snprintf(beforeText, sizeof beforeText, "%.3f ms", before);
    bench::tableRow(table.c_str(), "keyword action (rename), record flushed to disk", oursText,
                    "the same without the flush", beforeText, ours / before);
    if (madeHere) {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    return 0;
}
