// Times the window program as a user meets it: from starting `korvani-window DIR` as a whole
// process until its main window is first on screen, beside `StartUpSortFloor DIR` as a
// whole process (the floor of reading and sorting the index, and nothing else). One launch,
// then one anchor run, and so on in turn, the order turned round each time, the medians
// compared. The window program says when its window is shown by writing a line to the
// descriptor KORVANI_SHOWN_FD names; it is then ended with SIGTERM and reaped, untimed.
//
//   LaunchBench --window=PROGRAM --anchor=PROGRAM [--runs=N] [--label=TEXT] [--table=FILE] DIR
//
// The window program runs on the offscreen platform with a private, empty home and runtime,
// state, config, cache and data folders, so nothing of the user's is read or written. Starting
// on an existing collection writes nothing to it: the index, the settings and the folder are
// held against what they were before, and any change fails the run. Figures only.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Spawn.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int ShownDescriptor = 3;  // where the window program finds the pipe
constexpr int ShownLimitMs = 60000;
constexpr int EndLimitMs = 10000;

struct Options {
    std::string window;
    std::string anchor;
    std::string dir;
    std::string label;
    std::string table;
    int runs = 0;
};

// Ends the run, the private home removed on the way out.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& message) {
    throw Failure(message);
}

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
        if (value("window", o.window) || value("anchor", o.anchor) || value("label", o.label) ||
            value("table", o.table)) {
            continue;
        }
        if (value("runs", runs)) {
            o.runs = std::atoi(runs.c_str());
        } else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "LaunchBench: unknown option %s\n", arg.c_str());
            std::exit(2);
        } else {
            o.dir = fs::absolute(arg).string();
        }
    }
    if (o.window.empty() || o.anchor.empty() || o.dir.empty()) {
        std::fprintf(stderr,
                     "usage: LaunchBench --window=PROGRAM --anchor=PROGRAM [--runs=N] "
                     "[--label=TEXT] [--table=FILE] DIR\n");
        std::exit(2);
    }
    if (o.runs <= 0) {
        o.runs = bench::pairRuns(10);
    }
    return o;
}

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a start must leave as it was: the index and the settings byte for byte, and the
// folder's own time, which any file made, renamed or removed in it moves.
struct Snapshot {
    std::string index;
    std::string settings;
    timespec folderTime{};

    static Snapshot of(const std::string& dir) {
        Snapshot s;
        s.index = readWhole(fs::path(dir) / "dbase.dat");
        s.settings = readWhole(fs::path(dir) / "korvani.ini");
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0) {
            fail("cannot look at " + dir);
        }
        s.folderTime = st.st_mtim;
        return s;
    }
    // What changed, or nothing.
    std::string changeFrom(const Snapshot& before) const {
        std::string changed;
        if (index != before.index) {
            changed += " dbase.dat";
        }
        if (settings != before.settings) {
            changed += " korvani.ini";
        }
        if (folderTime.tv_sec != before.folderTime.tv_sec ||
            folderTime.tv_nsec != before.folderTime.tv_nsec) {
            changed += " the folder's entries";
        }
        return changed;
    }
};

// A home and the folders beside it that belong to no one, made empty for this run.
class PrivateHome {
public:
    PrivateHome() {
        std::string made = (fs::temp_directory_path() / "korvani-launch-XXXXXX").string();
        if (!::mkdtemp(made.data())) {
            fail("cannot make a private home");
        }
        root_ = made;
        const std::vector<std::pair<const char*, const char*>> folders{
            {"HOME", "home"},
            {"XDG_RUNTIME_DIR", "run"},
            {"XDG_STATE_HOME", "state"},
            {"XDG_CONFIG_HOME", "config"},
            {"XDG_CACHE_HOME", "cache"},
            {"XDG_DATA_HOME", "data"}};
        std::vector<std::string> replaced{"QT_QPA_PLATFORM", "KORVANI_SHOWN_FD"};
        for (const auto& [variable, folder] : folders) {
            fs::create_directory(root_ / folder);
            fs::permissions(root_ / folder, fs::perms::owner_all);
            environment_.push_back(std::string(variable) + "=" + (root_ / folder).string());
            replaced.emplace_back(variable);
        }
        environment_.emplace_back("QT_QPA_PLATFORM=offscreen");
        environment_.push_back("KORVANI_SHOWN_FD=" + std::to_string(ShownDescriptor));
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (std::find(replaced.begin(), replaced.end(), name) == replaced.end()) {
                environment_.push_back(entry);
            }
        }
    }
    ~PrivateHome() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    std::vector<char*> environment() {
        std::vector<char*> out;
        for (std::string& e : environment_) {
            out.push_back(e.data());
        }
        out.push_back(nullptr);
        return out;
    }
    fs::path log() const { return root_ / "window.log"; }

private:
    fs::path root_;
    std::vector<std::string> environment_;
};

std::string describe(int status) {
    if (WIFEXITED(status)) {
        return "exit " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return std::string("signal ") + strsignal(WTERMSIG(status));
    }
    return "status " + std::to_string(status);
}

// Waits for the child for up to limitMs; its status, or nothing when it is still running.
std::optional<int> reap(pid_t pid, int limitMs, rusage& usage) {
    const auto until = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        int status = 0;
        const pid_t got = ::wait4(pid, &status, WNOHANG, &usage);
        if (got == pid) {
            return status;
        }
        if (got < 0 || Clock::now() >= until) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

struct Launch {
    double shownMs = 0;
    long peakKiB = 0;
};

// One start of the window program, timed until its line; then it is ended and reaped.
Launch launch(const Options& o, PrivateHome& home) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        fail("cannot make a pipe");
    }
    // Above the number the child gets, so the move onto it is a real dup2 that clears
    // close-on-exec.
    const int writeEnd = ::fcntl(pipeFds[1], F_DUPFD_CLOEXEC, ShownDescriptor + 1);
    ::close(pipeFds[1]);
    if (writeEnd < 0) {
        fail("cannot move the pipe");
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, ShownDescriptor);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string log = home.log().string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args{const_cast<char*>(o.window.c_str()), const_cast<char*>(o.dir.c_str()),
                            nullptr};
    std::vector<char*> environment = home.environment();

    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(writeEnd);
    if (spawned != 0) {
        fail("cannot start " + o.window + ": " + std::strerror(spawned));
    }

    std::string line;
    std::optional<Clock::time_point> shown;
    bool closed = false;
    const auto until = start + std::chrono::milliseconds(ShownLimitMs);
    while (!shown) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd p{pipeFds[0], POLLIN, 0};
        const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        char buffer[64];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            closed = true;  // without a line: the program ended, or will not say
            break;
        }
        line.append(buffer, static_cast<std::size_t>(n));
        if (line.find('\n') != std::string::npos) {
            shown = Clock::now();
        }
    }
    ::close(pipeFds[0]);

    ::kill(pid, SIGTERM);
    rusage usage{};
    std::optional<int> status = reap(pid, EndLimitMs, usage);
    if (!status) {
        ::kill(pid, SIGKILL);
        status = reap(pid, EndLimitMs, usage);
    }
    std::string problem;
    const std::string ended = status ? ", then " + describe(*status) : "";
    if (!shown && closed) {
        problem = o.window + " closed the descriptor without a line" + ended;
    } else if (!shown) {
        problem = o.window + " gave no line within " + std::to_string(ShownLimitMs / 1000) + " s";
    } else if (!status) {
        problem = o.window + " did not end on SIGTERM";
    } else if (!(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) &&
               !(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)) {
        problem = o.window + " ended with " + describe(*status) + " on SIGTERM";
    }
    if (!problem.empty()) {
        const std::string said = readWhole(home.log());
        fail(problem + (said.empty() ? "" : "; it said:\n" + said));
    }
    const std::chrono::duration<double, std::milli> took = *shown - start;
    return {took.count(), usage.ru_maxrss};
}

std::string ms(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", value);
    return text;
}

}  // namespace

int run(const Options& o) {
    if (!fs::exists(fs::path(o.dir) / "dbase.dat")) {
        fail("no collection in " + o.dir);
    }
    const Snapshot before = Snapshot::of(o.dir);
    PrivateHome home;
    const std::vector<std::string> anchor{o.anchor, o.dir};

    // One untimed run each: the cache is warm, and a program that cannot start says so here.
    launch(o, home);
    if (bench::runProgram(anchor, false).exitCode != 0) {
        fail(o.anchor + " failed on " + o.dir);
    }

    std::vector<double> ours;
    std::vector<double> peaks;
    std::vector<double> theirs;
    const auto runOurs = [&] {
        const Launch l = launch(o, home);
        ours.push_back(l.shownMs);
        peaks.push_back(static_cast<double>(l.peakKiB));
    };
    const auto runAnchor = [&] { theirs.push_back(bench::runProgram(anchor, false).wallMs); };
    for (int i = 0; i < o.runs; ++i) {
        if (i % 2 == 0) {
            runOurs();
            runAnchor();
        } else {
            runAnchor();
            runOurs();
        }
    }

    const std::string changed = Snapshot::of(o.dir).changeFrom(before);
    if (!changed.empty()) {
        fail("starting the window program changed" + changed + " in " + o.dir);
    }

    const double oursMs = bench::median(ours);
    const double theirMs = bench::median(theirs);
    const double ratio = theirMs > 0 ? oursMs / theirMs : 0;
    const std::string label = o.label.empty() ? fs::path(o.dir).filename().string() : o.label;
    std::printf(
        "%s: korvani-window launch to main window shown median %.1f ms (min %.1f, max %.1f), "
        "peak %.1f MiB; StartUpSortFloor whole process median %.1f ms; ratio %.2fx over "
        "%d pairs; the collection unchanged\n",
        label.c_str(), oursMs, *std::min_element(ours.begin(), ours.end()),
        *std::max_element(ours.begin(), ours.end()), bench::median(peaks) / 1024, theirMs, ratio,
        o.runs);
    bench::tableRow(o.table.c_str(), "launch to main window shown, " + label + " (korvani-window)",
                    ms(oursMs), "StartUpSortFloor process", ms(theirMs), ratio);
    return 0;
}

int main(int argc, char** argv) {
    const Options o = readOptions(argc, argv);
    try {
        return run(o);
    } catch (const Failure& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "LaunchBench: %s\n", e.what());
        return 1;
    }
}
