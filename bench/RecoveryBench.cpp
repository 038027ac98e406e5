// What keeping unsaved text costs the editor: one recovery copy written as the note window
// writes it (temporary file, fsync, rename, folder flushed), for a short note and for the
// largest note there is. Typing pays this at most once a second.
//
//   RecoveryBench [benchmark options]
//
// The copies go to $RECOVERY_BENCH_DIR (default: a new folder under /tmp, which on a machine
// whose /tmp is a tmpfs shows no flush at all; give a folder on the disk home lives on).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "note/Recovery.h"

namespace {

std::string benchFolder() {
    const char* dir = std::getenv("RECOVERY_BENCH_DIR");
    std::string base = dir != nullptr ? dir : std::filesystem::temp_directory_path().string();
    return base + "/korvani-recovery-bench-" + std::to_string(::getpid());
}

void KeepCopy(benchmark::State& state) {
    const std::string folder = benchFolder();
    const auto collection = korvani::Recovery::identify(".");
    const korvani::RecoveryCopy copy{
        collection.path, "12", {}, std::string(static_cast<std::size_t>(state.range(0)), 'x'),
        false,           {}};
    for (auto _ : state) {
        korvani::Recovery::write(folder, collection, copy);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(KeepCopy)->Arg(200)->Arg(32758)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
