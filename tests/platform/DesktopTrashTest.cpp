// A deleted note goes to the desktop's trash as file managers expect it: the home trash with
// its .trashinfo on the home's file system, the .Trash-UID folder at the top of another one.
#include "platform/DesktopTrash.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// HOME and XDG_DATA_HOME of the tests' own, on the same file system as their notes. GLib reads
// them once per process, so every test of the program shares them and empties the trash.
class DesktopTrashTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static const test::TempDir home;
        fs::create_directories(home.path() + "/data");
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home.path() + "/data").c_str(), 1);
        trash_ = home.path() + "/data/Trash";
    }
    void SetUp() override {
        fs::remove_all(trash_);
        fs::create_directories(dir_.path() + "/notes");
    }
    void TearDown() override { fs::remove_all(trash_); }
    std::string note(const std::string& name) const { return dir_.path() + "/notes/" + name; }

    static inline std::string trash_;
    test::TempDir dir_;
};

TEST_F(DesktopTrashTest, ANoteGoesToTheHomeTrashWithItsTrashInfo) {
    writeFile(note("3.dbs"), "Orchard rota\r\n");
    ASSERT_TRUE(DesktopTrash::system().moveToTrash(note("3.dbs")));
    EXPECT_FALSE(fs::exists(note("3.dbs")));
    const std::string& trash = trash_;
    EXPECT_EQ(readFile(trash + "/files/3.dbs"), "Orchard rota\r\n");
    const std::string info = readFile(trash + "/info/3.dbs.trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + note("3.dbs") + "\nDeletionDate=", 0), 0u) << info;

    // A second note of that name is kept beside the first, not over it.
    writeFile(note("3.dbs"), "second\r\n");
    ASSERT_TRUE(DesktopTrash::system().moveToTrash(note("3.dbs")));
    EXPECT_EQ(readFile(trash + "/files/3.dbs"), "Orchard rota\r\n");
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(trash + "/files")) {
        ++files;
    }
    EXPECT_EQ(files, 2);
}

// Where no trash can be made the note stays where it was, and the caller hears so.
TEST_F(DesktopTrashTest, WithoutATrashTheNoteStaysAndTheMoveFails) {
    writeFile(trash_, "a file where the trash would go");
    writeFile(note("3.dbs"), "kept\r\n");
    const test::ScopedChdir into(dir_.path());
    EXPECT_FALSE(DesktopTrash::system().moveToTrash(note("3.dbs")));
    EXPECT_EQ(readFile(note("3.dbs")), "kept\r\n");
    EXPECT_FALSE(fs::exists(dir_.path() + "/files"));
    EXPECT_FALSE(fs::exists(dir_.path() + "/info"));
}

// A collection on another file system than the home: the trash at that file system's top, so
// the note is moved, never copied, and a file manager there finds it.
TEST_F(DesktopTrashTest, OnAnotherFileSystemTheNoteGoesToItsTopTrash) {
    // In the build folder: GLib keeps no trash on a mount under /dev, so not in a temporary
    // folder that may be /dev/shm.
    const test::TempDir other(KORVANI_BUILD_DIR);
    const std::string top = other.path();
    const int code = test::inChild([&] {
        // ramfs: GLib keeps no trash on tmpfs, which it counts among the system's own mounts.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("korvani-other", top.c_str(), "ramfs", 0, "mode=0755") != 0) {
            return test::ChildCannotRun;
        }
        writeFile(top + "/3.dbs", "on the other disk\r\n");
        if (!DesktopTrash::system().moveToTrash(top + "/3.dbs") || fs::exists(top + "/3.dbs")) {
            return 1;
        }
        const std::string trash = top + "/.Trash-" + std::to_string(::getuid());
        if (readFile(trash + "/files/3.dbs") != "on the other disk\r\n") {
            return 2;
        }
        // Relative to the top, as the layout has it for such a trash.
        const std::string info = readFile(trash + "/info/3.dbs.trashinfo");
        return info.find("Path=3.dbs\n") != std::string::npos ? 0 : 3;
    });
    if (code == test::ChildCannotRun) {
        GTEST_SKIP() << "a second file system in a private mount namespace needs root (unshare -m)";
    }
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fs::exists(trash_ + "/files/3.dbs"));
}

}  // namespace
}  // namespace korvani
