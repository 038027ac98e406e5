/*
 * Checks that one folder has one lock holder at a time, that the lock ends with its object or its
 * process, and that a lock which cannot be placed reports Unavailable. Before each test the
 * fixture points XDG_RUNTIME_DIR at a temporary folder, where the lock files then go, and
 * afterwards it puts the old value back. The tests make CollectionLock objects, often as
 * temporaries, and read the state each one ended up with.
 */
#include "catalogue/CollectionLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "catalogue/StartUp.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

namespace fs = std::filesystem;
using State = CollectionLock::State;

// Lock files go to a runtime folder of the test's own, never into a collection.
class CollectionLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        // Copied at once, since the setenv below may invalidate the pointer getenv returned.
        // hadRuntime_ keeps an unset variable apart from one set to nothing, so TearDown can
        // restore either.
        oldRuntime_ = old != nullptr ? old : "";
        hadRuntime_ = old != nullptr;
        fs::permissions(runtime_.path(), fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    }
    void TearDown() override {
        if (hadRuntime_) {
            ::setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

    test::TempDir runtime_;
    test::TempDir collection_;
    test::TempDir other_;
    std::string oldRuntime_;
    bool hadRuntime_ = false;
};

TEST_F(CollectionLockTest, OneHolderPerCollectionWhateverPathNamesIt) {
    fs::create_directory_symlink(collection_.path(), other_.file("link"));
    {
        CollectionLock first(collection_.path());
        ASSERT_EQ(first.state(), State::Held);
        // Each temporary dies at the end of its statement. The second refusal therefore also shows
        // that destroying a refused lock does not release the one first holds.
        EXPECT_EQ(CollectionLock(collection_.path()).state(), State::HeldElsewhere);
        EXPECT_EQ(CollectionLock(other_.file("link") + "/").state(), State::HeldElsewhere);
        EXPECT_EQ(CollectionLock(other_.path()).state(), State::Held);  // another collection
        EXPECT_EQ(fs::path(first.lockPath()).parent_path(), fs::path(runtime_.path()) / "korvani");
        EXPECT_EQ(fs::path(first.channelPath()).parent_path(),
                  fs::path(first.lockPath()).parent_path());
    }
    EXPECT_EQ(CollectionLock(collection_.path()).state(), State::Held);
    // The collection holds only its own files.
    EXPECT_TRUE(fs::is_empty(collection_.path()));
}

TEST_F(CollectionLockTest, ALockLeftByAKilledProgramDoesNotCount) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // The lock is tried before the byte is written, so the parent's read waits until the
        // outcome is known. The alarm ends the child after 20 seconds if the parent stops before
        // killing it.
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
    // kill can return before the child is dead. Once waitpid has returned, the child's descriptors
    // are closed, and SIGKILL let no destructor run, so only the death itself can have freed the
    // lock.
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_EQ(CollectionLock(collection_.path()).state(), State::Held);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(CollectionLockTest, NoUsableLockFolderNeverBlocksTheStart) {
    ::setenv("XDG_RUNTIME_DIR", "relative/not/trusted", 1);
    ::setenv("TMPDIR", other_.file("missing/deeper").c_str(), 1);
    // Built while both variables name unusable places: a relative path and a folder whose parent
    // does not exist.
    const CollectionLock lock(collection_.path());
    ::unsetenv("TMPDIR");
    EXPECT_EQ(lock.state(), State::Unavailable);
    EXPECT_EQ(CollectionLock("/no/such/folder").state(), State::Unavailable);
}

}  // namespace
}  // namespace korvani
