#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace korvani::test {

// What a body run in a child process may answer besides its own codes.
constexpr int ChildPassed = 0;
constexpr int ChildCannotRun = 77;  // the child could not set itself up here: skip

// Runs body in a forked child and returns its exit code (a signal or an alarm counts as 99).
// The child ends after seconds at most, so a hang is a failure, not a stuck test.
inline int inChild(const std::function<int()>& body, unsigned seconds = 20) {
    pid_t child = ::fork();
    if (child < 0) {
        return 98;
    }
    if (child == 0) {
        ::alarm(seconds);
        int code = 97;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return 99;
    }
    return WEXITSTATUS(status);
}

// The user id a root test takes to see what a plain user sees (file modes count for it).
constexpr uid_t PlainUser = 65534;

// In the child: become a plain user when running as root (otherwise the test already is one).
inline bool becomePlainUser() {
    if (::geteuid() != 0) {
        return true;
    }
    return ::setgroups(0, nullptr) == 0 && ::setresgid(PlainUser, PlainUser, PlainUser) == 0 &&
           ::setresuid(PlainUser, PlainUser, PlainUser) == 0;
}

// In the child: a private mount namespace with a small tmpfs on mountPoint, gone with the child.
inline bool mountSmallTmpfs(const std::string& mountPoint, const std::string& size = "64k") {
    const std::string options = "size=" + size;
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("korvani-full", mountPoint.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Fills the file system holding dir to the last byte.
inline void fillDisk(const std::string& dir) {
    const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

// The lowest descriptor number free now, the first an open would get.
inline int lowestFreeDescriptor() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
    }
    return fd;
}

// The sanitizers' runtime needs free descriptors of its own (it probes memory through a pipe),
// so a process left with none cannot be checked by it: such tests run in the plain build only.
#ifdef KORVANI_SANITIZED
inline constexpr bool SanitizersNeedDescriptors = true;
#else
inline constexpr bool SanitizersNeedDescriptors = false;
#endif

// In the child: no descriptor numbered limit or above can be opened from now on (the soft limit;
// the hard one stays).
inline bool limitDescriptors(rlim_t limit) {
    rlimit now{};
    if (::getrlimit(RLIMIT_NOFILE, &now) != 0) {
        return false;
    }
    now.rlim_cur = limit;
    return ::setrlimit(RLIMIT_NOFILE, &now) == 0;
}

// The descriptor limits a reader is tried at: a few small ones, then as few as leave two and one
// free above those open now (in the test, so in a child forked from it).
inline std::vector<rlim_t> tightDescriptorLimits() {
    const auto lowest = static_cast<rlim_t>(lowestFreeDescriptor());
    std::vector<rlim_t> limits;
    for (const rlim_t limit : {rlim_t{20}, rlim_t{12}, rlim_t{8}, lowest + 2, lowest + 1}) {
        if (limit > lowest && std::find(limits.begin(), limits.end(), limit) == limits.end()) {
            limits.push_back(limit);
        }
    }
    return limits;
}

}  // namespace korvani::test
