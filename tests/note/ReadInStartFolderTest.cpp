/*
 * Checks which folder the read-in chooser starts in when the start folder or the home has gone,
 * become a file or lost its permissions. Each row sets up both in a temporary folder, with a third
 * as the current directory. A child process then gives up its privileges, asks for the folder and
 * returns its choice as an exit code, which the parent compares with the row.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "collection/RunState.h"
#include "note/OpenNote.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

namespace fs = std::filesystem;

// What has become of a folder since the program was given it.
enum class Folder { There, Removed, NowAFile, Unreadable, NotKnown };

// The folder the chooser opens, as the child process answers it.
enum Opens { Start = 1, Home, Current, Root, Other };

struct StartCase {
    const char* name;
    Folder start;
    Folder home;
    Opens opens;
};
void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

// Removed and NotKnown both create nothing. They differ in the test, which passes an empty string
// for a folder that is not known and the path for one that was removed.
void make(const std::string& path, Folder how) {
    switch (how) {
        case Folder::There:
            fs::create_directory(path);
            break;
        case Folder::NowAFile:
            test::writeFile(path, "not a folder");
            break;
        case Folder::Unreadable:
            // Mode 0 stops listing and entering for anyone but root.
            fs::create_directory(path);
            ::chmod(path.c_str(), 0);
            break;
        case Folder::Removed:
        case Folder::NotKnown:
            break;
    }
}

class ReadInStartFolder : public ::testing::TestWithParam<StartCase> {};

// Run as a plain user, for whom a folder's mode counts.
TEST_P(ReadInStartFolder, IsTheFirstOfStartHomeAndRootThatCanBeListed) {
    const StartCase& c = GetParam();
    test::TempDir dir;
    // Without the right to pass through the parent folder, the plain user could reach none of the
    // three folders, and every row would look unreadable.
    fs::permissions(dir.path(), fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
    const std::string start = dir.file("start");
    const std::string home = dir.file("home");
    const std::string current = dir.file("current");
    make(start, c.start);
    make(home, c.home);
    make(current, Folder::There);

    RunState state;
    state.startDir = c.start == Folder::NotKnown ? "" : start;
    const int code = test::inChild([&]() -> int {
        if (!test::becomePlainUser()) {
            return test::ChildCannotRun;
        }
        // Changed in the child, so the parent's own working directory stays as it was.
        const test::ScopedChdir into(current);
        const std::string chosen =
            OpenNote::readInStartFolder(state, c.home == Folder::NotKnown ? "" : home);
        return chosen == start     ? Start
               : chosen == home    ? Home
               : chosen == current ? Current
               : chosen == "/"     ? Root
                                   : Other;
    });
    // Checked apart from the answer, so that a machine where the child cannot change user is not
    // reported as a wrong folder.
    ASSERT_NE(code, test::ChildCannotRun) << "could not become a plain user";
    EXPECT_EQ(code, c.opens);
}

// An empty start folder means the current directory, even with a home at hand, whereas a start
// folder that is known but cannot be used falls back to the home and then to the root.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadInStartFolder,
    ::testing::Values(StartCase{"StartFolder", Folder::There, Folder::There, Start},
                      StartCase{"NoStartFolderIsTheCurrentOne", Folder::NotKnown, Folder::There,
                                Current},
                      StartCase{"StartRemoved", Folder::Removed, Folder::There, Home},
                      StartCase{"StartNowAFile", Folder::NowAFile, Folder::There, Home},
                      StartCase{"StartUnreadable", Folder::Unreadable, Folder::There, Home},
                      StartCase{"BothRemoved", Folder::Removed, Folder::Removed, Root},
                      StartCase{"BothUnreadable", Folder::Unreadable, Folder::Unreadable, Root},
                      StartCase{"NoHomeKnown", Folder::Removed, Folder::NotKnown, Root}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace korvani
