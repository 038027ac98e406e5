#include "collection/CollectionLock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "collection/StartUp.h"
#include "parallel/SearchPool.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace korvani {

void PrintTo(CollectionLock::State state, std::ostream* out) {
    static const char* const names[] = {"Held", "HeldElsewhere", "Unavailable"};
    *out << names[static_cast<int>(state)];
}

namespace {

namespace fs = std::filesystem;
using State = CollectionLock::State;

// Puts an environment variable back as it was when the test began.
class ScopedEnv {
public:
    explicit ScopedEnv(const char* name) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        old_ = had_ ? old : "";
    }
    ~ScopedEnv() {
        if (had_) {
            ::setenv(name_, old_.c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// A folder of the test's plain user, closed to everyone else.
void giveToPlainUser(const std::string& path) {
    ASSERT_EQ(::chown(path.c_str(), test::PlainUser, test::PlainUser), 0);
    fs::permissions(path, fs::perms::owner_all);
}

// A runtime folder of the test's own; the collection is open to every user, as a shared folder.
class CollectionLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::permissions(runtime_.path(), fs::perms::owner_all);
        fs::permissions(collection_.path(), fs::perms::all);
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    }

    ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR"};
    ScopedEnv tempEnv_{"TMPDIR"};
    test::TempDir runtime_;
    test::TempDir collection_;
    test::TempDir other_;
};

TEST_F(CollectionLockTest, EveryPathAndEveryEnvironmentMeetsTheSameLock) {
    const std::string folder = collection_.file("notes");
    fs::create_directory(folder);
    fs::create_directory_symlink(folder, other_.file("link"));
    {
        CollectionLock first(folder);
        ASSERT_EQ(first.state(), State::Held);
        EXPECT_EQ(CollectionLock(folder).state(), State::HeldElsewhere);
        const CollectionLock throughLink(other_.file("link") + "/");
        EXPECT_EQ(throughLink.state(), State::HeldElsewhere);
        // The channel is the folder's, however it is reached, in the user's runtime folder.
        EXPECT_EQ(throughLink.channelPath(), first.channelPath());
        EXPECT_EQ(fs::path(first.channelPath()).parent_path(),
                  fs::path(runtime_.path()) / "korvani");
        const CollectionLock another(other_.path());
        EXPECT_EQ(another.state(), State::Held);
        EXPECT_NE(another.channelPath(), first.channelPath());

        const std::string moved = collection_.file("moved");
        fs::rename(folder, moved);
        EXPECT_EQ(CollectionLock(moved).state(), State::HeldElsewhere);
        fs::rename(moved, folder);

        test::TempDir otherRuntime;
        fs::permissions(otherRuntime.path(), fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", otherRuntime.path().c_str(), 1);
        EXPECT_EQ(CollectionLock(folder).state(), State::HeldElsewhere);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", other_.path().c_str(), 1);
        EXPECT_EQ(CollectionLock(folder).state(), State::HeldElsewhere);
    }
    EXPECT_EQ(CollectionLock(folder).state(), State::Held);
    // The collection holds only its own files.
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(CollectionLockTest, ABindMountOfTheFolderMeetsTheSameLock) {
    const CollectionLock first(collection_.path());
    ASSERT_EQ(first.state(), State::Held);
    const std::string mountPoint = other_.path();
    const int code = test::inChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(collection_.path().c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) !=
                0) {
            return test::ChildCannotRun;
        }
        const CollectionLock second(mountPoint);
        if (second.state() != State::HeldElsewhere) {
            return 1;
        }
        return second.channelPath() == first.channelPath() ? test::ChildPassed : 2;
    });
    if (code == test::ChildCannotRun) {
        GTEST_SKIP() << "no mount namespace to be had here";
    }
    EXPECT_EQ(code, test::ChildPassed) << "1: a second holder, 2: another channel";
}

// Root and a plain user of the machine keep each other out, each with a runtime folder of its
// own (so the second cannot raise the first, but never writes beside it).
TEST_F(CollectionLockTest, AnotherUserMeetsTheSameLock) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to be a second user";
    }
    test::TempDir plainRuntime;
    giveToPlainUser(plainRuntime.path());
    const auto asPlainUser = [&](const std::function<int()>& body) {
        return test::inChild([&] {
            if (!test::becomePlainUser()) {
                return test::ChildCannotRun;
            }
            ::setenv("XDG_RUNTIME_DIR", plainRuntime.path().c_str(), 1);
            return body();
        });
    };
    {
        const CollectionLock root(collection_.path());
        ASSERT_EQ(root.state(), State::Held);
        EXPECT_EQ(asPlainUser([&] {
                      const CollectionLock lock(collection_.path());
                      if (lock.state() != State::HeldElsewhere) {
                          return 1;
                      }
                      return fs::path(lock.channelPath()).parent_path() ==
                                     fs::path(plainRuntime.path()) / "korvani"
                                 ? test::ChildPassed
                                 : 2;
                  }),
                  test::ChildPassed)
            << "1: a second holder, 2: no channel of its own";
    }

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::alarm(20);
        char held = 'n';
        if (test::becomePlainUser()) {
            ::setenv("XDG_RUNTIME_DIR", plainRuntime.path().c_str(), 1);
            const CollectionLock lock(collection_.path());
            held = lock.state() == State::Held ? 'y' : 'n';
            (void)::write(ready[1], &held, 1);
            ::pause();
        }
        (void)::write(ready[1], &held, 1);
        ::_exit(0);
    }
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');
    EXPECT_EQ(CollectionLock(collection_.path()).state(), State::HeldElsewhere);
    ::kill(holder, SIGKILL);
    ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
    ::close(ready[0]);
    ::close(ready[1]);
}

struct Surroundings {
    const char* name;
    // Sets up the environment the program starts in, using a scratch folder.
    std::function<void(const std::string& scratch)> make;
};

void PrintTo(const Surroundings& surroundings, std::ostream* out) {
    *out << surroundings.name;
}

class HostileSurroundings : public CollectionLockTest,
                            public ::testing::WithParamInterface<Surroundings> {};

// Whatever another user planted where the channel would go, the lock is taken all the same;
// only the channel is not to be had.
TEST_P(HostileSurroundings, NeverSwitchTheLockOff) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to plant another user's folders";
    }
    test::TempDir scratch;
    fs::permissions(scratch.path(), fs::perms::all | fs::perms::sticky_bit);
    GetParam().make(scratch.path());

    const CollectionLock first(collection_.path());
    EXPECT_EQ(first.state(), State::Held);
    EXPECT_EQ(first.channelPath(), "");
    EXPECT_EQ(CollectionLock(collection_.path()).state(), State::HeldElsewhere);
    EXPECT_TRUE(fs::is_empty(collection_.path()));
}

const std::string Planted = "korvani-" + std::to_string(::geteuid());

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileSurroundings,
    ::testing::Values(
        Surroundings{"TempFolderOfAnotherUser",
                     [](const std::string& scratch) {
                         ::unsetenv("XDG_RUNTIME_DIR");
                         ::setenv("TMPDIR", scratch.c_str(), 1);
                         fs::create_directory(scratch + "/" + Planted);
                         giveToPlainUser(scratch + "/" + Planted);
                     }},
        Surroundings{"TempFolderALinkOfAnotherUser",
                     [](const std::string& scratch) {
                         ::unsetenv("XDG_RUNTIME_DIR");
                         ::setenv("TMPDIR", scratch.c_str(), 1);
                         fs::create_directory(scratch + "/theirs");
                         giveToPlainUser(scratch + "/theirs");
                         fs::create_directory_symlink(scratch + "/theirs", scratch + "/" + Planted);
                         ASSERT_EQ(::lchown((scratch + "/" + Planted).c_str(), test::PlainUser,
                                            test::PlainUser),
                                   0);
                     }},
        Surroundings{"RuntimeFolderOfAnotherUser",
                     [](const std::string& scratch) {
                         fs::create_directory(scratch + "/run");
                         giveToPlainUser(scratch + "/run");
                         ::setenv("XDG_RUNTIME_DIR", (scratch + "/run").c_str(), 1);
                     }},
        Surroundings{"RuntimeFolderALink",
                     [](const std::string& scratch) {
                         fs::create_directory(scratch + "/run");
                         fs::permissions(scratch + "/run", fs::perms::owner_all);
                         fs::create_directory_symlink(scratch + "/run", scratch + "/link");
                         ::setenv("XDG_RUNTIME_DIR", (scratch + "/link").c_str(), 1);
                     }},
        Surroundings{"RuntimeFolderOpenToOthers",
                     [](const std::string& scratch) {
                         fs::create_directory(scratch + "/run");
                         fs::permissions(scratch + "/run",
                                         fs::perms::owner_all | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read |
                                             fs::perms::others_exec);
                         ::setenv("XDG_RUNTIME_DIR", (scratch + "/run").c_str(), 1);
                     }},
        Surroundings{"RuntimeFolderInAFolderOthersCanChange",
                     [](const std::string& scratch) {
                         fs::create_directories(scratch + "/open/run");
                         fs::permissions(scratch + "/open", fs::perms::all);
                         fs::permissions(scratch + "/open/run", fs::perms::owner_all);
                         ::setenv("XDG_RUNTIME_DIR", (scratch + "/open/run").c_str(), 1);
                     }},
        Surroundings{"ChannelFolderALinkOfAnotherUser",
                     [](const std::string& scratch) {
                         fs::create_directory(scratch + "/run");
                         fs::permissions(scratch + "/run", fs::perms::owner_all);
                         fs::create_directory(scratch + "/theirs");
                         giveToPlainUser(scratch + "/theirs");
                         fs::create_directory_symlink(scratch + "/theirs",
                                                      scratch + "/run/korvani");
                         ::setenv("XDG_RUNTIME_DIR", (scratch + "/run").c_str(), 1);
                     }},
        Surroundings{
            "RuntimeFolderNotAbsolute",
            [](const std::string&) { ::setenv("XDG_RUNTIME_DIR", "relative/not/trusted", 1); }}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(CollectionLockTest, ALockLeftByAKilledProgramDoesNotCount) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        CollectionLock lock(collection_.path());
        const char held = lock.state() == State::Held ? 'y' : 'n';
        (void)::write(ready[1], &held, 1);
        ::alarm(20);
        ::pause();
        ::_exit(0);
    }
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');
    EXPECT_EQ(CollectionLock(collection_.path()).state(), State::HeldElsewhere);

    ::kill(holder, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_EQ(CollectionLock(collection_.path()).state(), State::Held);
    ::close(ready[0]);
    ::close(ready[1]);
}

// The search's helpers start with a copy of the process's descriptors, the lock's among them,
// and a program started from this one (a printer's helper) may outlive it: neither keeps the
// lock once its holder lets go.
TEST_F(CollectionLockTest, GoesWithItsHolderWhateverItStarted) {
    pid_t started = -1;
    {
        const CollectionLock lock(collection_.path());
        ASSERT_EQ(lock.state(), State::Held);
        SearchPool(4).run(64 * SearchPool::ChunkTasks, [](std::size_t task) {
            if (task % SearchPool::ChunkTasks == 0) {
                ::usleep(1000);  // all take part
            }
        });
        int execed[2];
        ASSERT_EQ(::pipe2(execed, O_CLOEXEC), 0);
        started = ::fork();
        ASSERT_GE(started, 0);
        if (started == 0) {
            ::execlp("sleep", "sleep", "20", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(execed[1]);
        char none = 0;
        EXPECT_EQ(::read(execed[0], &none, 1), 0);  // the end goes with the exec
        ::close(execed[0]);
    }
    EXPECT_EQ(CollectionLock(collection_.path()).state(), State::Held);
    ::kill(started, SIGKILL);
    ASSERT_EQ(::waitpid(started, nullptr, 0), started);
}

TEST_F(CollectionLockTest, NoFolderNoLockButNothingInTheWay) {
    EXPECT_EQ(CollectionLock("/no/such/folder").state(), State::Unavailable);
    test::writeFile(other_.file("file"), "not a folder");
    EXPECT_EQ(CollectionLock(other_.file("file")).state(), State::Unavailable);
}

}  // namespace
}  // namespace korvani
