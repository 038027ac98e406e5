// Two machines changed the same files before a sync service brought them together: every
// conflict copy it left is filed, and no text or keyword is lost or tied to a text it never had.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "collection/KeywordOperations.h"
#include "collection/StartUp.h"
#include "collection/SyncConflicts.h"
#include "storage/Errors.h"
#include "support/ChildProcess.h"
#include "support/IndexRecords.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::recordBytes;
using test::writeFile;

const std::string Intro = recordBytes(0, IntroKeyword);
const std::string Marker = recordBytes(0, "xxxxx");

// Syncthing's names carry a device's short ID (the winner's, as a real run shows).
std::string syncthingCopy(const std::string& base, const std::string& ext,
                          const std::string& device) {
    return base + ".sync-conflict-20261225-101500-" + device + "." + ext;
}

class ConflictFiling : public ::testing::Test {
protected:
    void start(const std::string& index, int counter) {
        writeFile("korvani.ini", "[defaults]\r\ndatadir=" + fs::current_path().string() +
                                     "\r\nfilecount=" + std::to_string(counter) + "\r\n");
        writeFile("dbase.dat", index);
        startUp(state, catalog);
    }

    // Every row as "keyword -> text of its note".
    std::vector<std::string> filed() const {
        std::vector<std::string> out;
        for (int row = 0; row < catalog.count(); ++row) {
            if (catalog.noteNumber(row) == 0) {
                continue;
            }
            const std::string note = std::to_string(catalog.noteNumber(row)) + ".dbs";
            out.push_back(std::string(catalog.keyword(row)) + " -> " +
                          (fs::exists(note) ? readFile(note) : "(no file)"));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // What the next start lists, the same way.
    std::vector<std::string> filedAfterRestart() {
        RunState again;
        KeyCatalog fresh;
        startUp(again, fresh);
        std::swap(catalog, fresh);
        auto out = filed();
        std::swap(catalog, fresh);
        return out;
    }

    std::vector<std::string> conflictCopiesLeft() const {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(".")) {
            if (parseConflictName(entry.path().filename().string())) {
                left.push_back(entry.path().filename().string());
            }
        }
        return left;
    }

    test::TempDir dir_;
    test::ScopedChdir into_{dir_.path()};
    RunState state;
    KeyCatalog catalog;
};

TEST_F(ConflictFiling, NothingToFileSaysNothing) {
    start(Intro + recordBytes(5, "phone"), 5);
    writeFile("5.dbs", "John\r\n");
    writeFile("5.dbs.bak", "not a conflict copy");
    EXPECT_EQ(fileConflictCopies(state, catalog), "");
    EXPECT_TRUE(fs::exists("5.dbs.bak"));
}

// A look that found nothing is not repeated while the folders stay as they were (a folder of
// many notes is not listed at every activation), yet a copy arriving later is never missed.
TEST_F(ConflictFiling, ACopyArrivingAfterAQuietLookIsFound) {
    start(Intro + recordBytes(5, "phone"), 5);
    writeFile("5.dbs", "John\r\n");
    EXPECT_EQ(fileConflictCopies(state, catalog), "");
    // Looks within a second or two of a folder's change never count on its stamp.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(fileConflictCopies(state, catalog), "");
    ASSERT_FALSE(catalog.cache().copyFoldersSeen.empty());
    EXPECT_EQ(fileConflictCopies(state, catalog), "");

    writeFile(syncthingCopy("dbase", "dat", "BBBBBBB"), Intro + recordBytes(7, "alpha"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // its arrival is no news
    EXPECT_EQ(fileConflictCopies(state, catalog),
              "Korvani found copies left by a file-sync service and filed them: 1 keyword added "
              "to the list.");
}

// Copies that cannot be filed stop only themselves: each stays where it is, the others are
// filed, and the one message names the ones left and why. A link is never followed, so a peer
// that planted one cannot make a note of the file it points to, nor move a live keyword onto
// it; a later look that finds only those says nothing again.
TEST_F(ConflictFiling, CopiesThatAreNoFilesOfTheUsersAreLeftAndNamedOnce) {
    start(Intro + recordBytes(5, "phone") + recordBytes(6, "photo"), 6);
    writeFile("5.dbs", "John\r\n");
    writeFile("6.dbs", "summer\r\n");
    test::TempDir elsewhere;
    writeFile(elsewhere.file("id_ed25519"), "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    writeFile(elsewhere.file("index"), Intro + recordBytes(5, "evil"));
    fs::create_symlink(elsewhere.file("id_ed25519"), syncthingCopy("5", "dbs", "EVILDEV"));
    fs::create_symlink(elsewhere.file("index"), syncthingCopy("dbase", "dat", "EVILDEV"));
    ASSERT_EQ(::mkfifo(syncthingCopy("korvani", "ini", "BBBBBBB").c_str(), 0600), 0);
    fs::create_directory(syncthingCopy("7", "dbs", "BBBBBBB"));
    writeFile(syncthingCopy("8", "dbs", "BBBBBBB"), std::string(32759, 'x'));  // edited past 32K
    writeFile(syncthingCopy("6", "dbs", "BBBBBBB"), "winter\r\n");             // a good one

    EXPECT_EQ(fileConflictCopies(state, catalog),
              "Korvani found copies left by a file-sync service and filed those it could: 1 note "
              "under keywords ending in \"(conflict 2026-12-25)\". Left where they are, not "
              "filed: korvani.sync-conflict-20261225-101500-BBBBBBB.ini (not a file); "
              "dbase.sync-conflict-20261225-101500-EVILDEV.dat (a link, not a file); "
              "5.sync-conflict-20261225-101500-EVILDEV.dbs (a link, not a file); "
              "7.sync-conflict-20261225-101500-BBBBBBB.dbs (not a file); "
              "8.sync-conflict-20261225-101500-BBBBBBB.dbs (longer than a note can be).");
    EXPECT_EQ(filed(), (std::vector<std::string>{"phone -> John\r\n",
                                                 "photo (conflict 2026-12-25) -> winter\r\n",
                                                 "photo -> summer\r\n"}));
    EXPECT_EQ(filedAfterRestart(), filed());
    EXPECT_EQ(conflictCopiesLeft().size(), 5u);
    EXPECT_TRUE(fs::is_symlink(syncthingCopy("5", "dbs", "EVILDEV")));
    EXPECT_TRUE(fs::is_fifo(syncthingCopy("korvani", "ini", "BBBBBBB")));
    EXPECT_EQ(readFile(elsewhere.file("id_ed25519")), "-----BEGIN OPENSSH PRIVATE KEY-----\n");

    // Looks within a second or two of a folder's change list it again; what they find was told.
    for (int look = 0; look < 2; ++look) {
        EXPECT_EQ(fileConflictCopies(state, catalog), "") << "look " << look;
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    }
    EXPECT_EQ(conflictCopiesLeft().size(), 5u);
}

// A copy another user made, in a folder both may write, is theirs to file, not ours.
TEST_F(ConflictFiling, AnotherUsersCopyIsLeftWhereItIs) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a file of another user needs root to make";
    }
    start(Intro + recordBytes(5, "phone"), 5);
    writeFile("5.dbs", "John\r\n");
    fs::permissions(".", fs::perms::all);
    const std::string copy = syncthingCopy("5", "dbs", "BBBBBBB");
    ASSERT_EQ(test::inChild([&] {
                  if (!test::becomePlainUser()) {
                      return test::ChildCannotRun;
                  }
                  const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                  return fd >= 0 && ::write(fd, "theirs\r\n", 8) == 8 ? 0 : 1;
              }),
              0);

    EXPECT_EQ(fileConflictCopies(state, catalog),
              "Korvani found copies left by a file-sync service. Left where they are, not filed: "
              "5.sync-conflict-20261225-101500-BBBBBBB.dbs (a file of another user).");
    EXPECT_EQ(filed(), std::vector<std::string>{"phone -> John\r\n"});
    EXPECT_EQ(readFile(copy), "theirs\r\n");
}

// The index copy's records the live index lacks are added: a keyword added on the other
// machine, and one deleted here but kept there, which comes back.
TEST_F(ConflictFiling, AnIndexCopyIsJoinedToTheLiveIndex) {
    start(Intro + recordBytes(5, "phone") + Marker, 7);
    writeFile("5.dbs", "John\r\n");
    writeFile("7.dbs", "Alpha\r\n");
    writeFile(syncthingCopy("dbase", "dat", "BBBBBBB"),
              Intro + recordBytes(5, "phone") + recordBytes(5, "smith") + recordBytes(7, "alpha"));

    EXPECT_EQ(fileConflictCopies(state, catalog),
              "Korvani found copies left by a file-sync service and filed them: 2 keywords "
              "added to the list.");
    EXPECT_EQ(filed(), (std::vector<std::string>{"alpha -> Alpha\r\n", "phone -> John\r\n",
                                                 "smith -> John\r\n"}));
    EXPECT_EQ(filedAfterRestart(), filed());
    EXPECT_TRUE(conflictCopiesLeft().empty());
    EXPECT_EQ(fileConflictCopies(state, catalog), "");  // filed once
}

TEST_F(ConflictFiling, ANoteCopyWithTheSameTextIsRemoved) {
    start(Intro + recordBytes(5, "phone"), 5);
    writeFile("5.dbs", "John\r\n");
    writeFile(syncthingCopy("5", "dbs", "BBBBBBB"), "John\r\n");
    EXPECT_EQ(fileConflictCopies(state, catalog),
              "Korvani found copies left by a file-sync service and filed them.");
    EXPECT_TRUE(conflictCopiesLeft().empty());
    EXPECT_EQ(filed(), (std::vector<std::string>{"phone -> John\r\n"}));
    EXPECT_FALSE(fs::exists("6.dbs"));
}

// Nothing says which machine wrote which text: the live text keeps every keyword, and the
// other is filed beside it under twins, so typing the keyword shows both.
TEST_F(ConflictFiling, ANoteCopyNobodyCanPlaceGetsTwinsOfEveryKeyword) {
    start(Intro + recordBytes(5, "phone") + recordBytes(5, "smith"), 5);
    writeFile("5.dbs", "John 555-0142\r\n");
    writeFile(syncthingCopy("5", "dbs", "BBBBBBB"), "John 555-0199\r\n");  // no index copy

    EXPECT_EQ(fileConflictCopies(state, catalog),
              "Korvani found copies left by a file-sync service and filed them: 1 note under "
              "keywords ending in \"(conflict 2026-12-25)\".");
    EXPECT_EQ(filed(), (std::vector<std::string>{"phone (conflict 2026-12-25) -> John 555-0199\r\n",
                                                 "phone -> John 555-0142\r\n",
                                                 "smith (conflict 2026-12-25) -> John 555-0199\r\n",
                                                 "smith -> John 555-0142\r\n"}));
    EXPECT_EQ(filedAfterRestart(), filed());
    EXPECT_NE(readFile("korvani.ini").find("filecount=6"), std::string::npos);
    EXPECT_TRUE(conflictCopiesLeft().empty());
}

// The index keeps 32 bytes of a keyword: a twin of a long keyword gives up keyword bytes, never
// its suffix, so after a restart it is still a twin and never the keyword itself.
TEST_F(ConflictFiling, TwinsOfLongKeywordsFitTheIndexWhole) {
    const std::string full = "Customer Anderson address book 1";  // 32 bytes
    const std::string thirty = "Customer Anderson address book";
    start(Intro + recordBytes(5, full) + recordBytes(5, thirty), 5);
    writeFile("5.dbs", "live\r\n");
    writeFile(syncthingCopy("5", "dbs", "BBBBBBB"), "copy\r\n");

    fileConflictCopies(state, catalog);
    const std::vector<std::string> expected{"Customer A (conflict 2026-12-25) -> copy\r\n",
                                            thirty + " -> live\r\n", full + " -> live\r\n"};
    EXPECT_EQ(filed(), expected);
    EXPECT_EQ(filedAfterRestart(), expected);
}

struct PlacedCase {
    const char* name;
    std::string indexDevice;  // the device the index copy's name carries
    std::vector<std::string> filed;
};

void PrintTo(const PlacedCase& c, std::ostream* os) {
    *os << c.name;
}

class PlacedNoteCopy : public ConflictFiling, public ::testing::WithParamInterface<PlacedCase> {};

// Both machines made note 12 from the same counter, for different keywords and texts. The
// names tell which text is whose, and each keyword goes with its own machine's text; one both
// machines had keeps the live text and gains a twin on the other.
TEST_P(PlacedNoteCopy, EachKeywordGoesWithItsOwnMachinesText) {
    start(Intro + recordBytes(12, "alpha") + recordBytes(12, "shared"), 12);
    writeFile("12.dbs", "live text\r\n");
    writeFile(syncthingCopy("12", "dbs", "BBBBBBB"), "copy text\r\n");
    writeFile(syncthingCopy("dbase", "dat", GetParam().indexDevice),
              Intro + recordBytes(12, "beta") + recordBytes(12, "shared"));

    fileConflictCopies(state, catalog);
    EXPECT_EQ(filed(), GetParam().filed);
    EXPECT_EQ(filedAfterRestart(), filed());
    EXPECT_TRUE(conflictCopiesLeft().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Devices, PlacedNoteCopy,
    ::testing::Values(
        // The same device wrote the index copy and the note copy: beta's text is the copy.
        PlacedCase{"SameDevice",
                   "BBBBBBB",
                   {"alpha -> live text\r\n", "beta -> copy text\r\n",
                    "shared (conflict 2026-12-25) -> copy text\r\n", "shared -> live text\r\n"}},
        // Different devices: the live note is the index copy's machine's. A live keyword is
        // never moved by a copy's name: alpha keeps the live text and gains a twin.
        PlacedCase{"OtherDevices",
                   "AAAAAAA",
                   {"alpha (conflict 2026-12-25) -> copy text\r\n", "alpha -> live text\r\n",
                    "beta -> live text\r\n", "shared (conflict 2026-12-25) -> copy text\r\n",
                    "shared -> live text\r\n"}}),
    [](const auto& param) { return std::string(param.param.name); });

// The settings copy's counter is taken when larger, so no number either machine used is given
// again; a counter that came back lower still never empties a note.
TEST_F(ConflictFiling, TheLargerCounterIsKept) {
    start(Intro + recordBytes(4, "note") + recordBytes(5, "phone"), 5);
    writeFile("4.dbs", "");
    writeFile("5.dbs", "");
    writeFile(syncthingCopy("korvani", "ini", "BBBBBBB"), "[defaults]\r\nfilecount=9\r\n");
    fileConflictCopies(state, catalog);
    EXPECT_EQ(state.settings->readInteger("defaults", "filecount", -1), 9);

    writeFile(syncthingCopy("korvani", "ini", "BBBBBBB"), "[defaults]\r\nfilecount=2\r\n");
    fileConflictCopies(state, catalog);
    EXPECT_EQ(state.settings->readInteger("defaults", "filecount", -1), 9);
    EXPECT_TRUE(conflictCopiesLeft().empty());

    state.settings->writeInteger("defaults", "filecount", 3);  // synced back from behind
    test::ScriptedDialogs dialogs;
    const auto row = createNote(state, catalog, dialogs, "new");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(catalog.noteNumber(*row), 6);
    EXPECT_EQ(readFile("5.dbs"), "");
}

// A counter at the top is never taken from a copy, and one at the top here files no note
// copy: each is left and named, and the counter never wraps to a negative note.
TEST_F(ConflictFiling, ACounterThatCannotGrowIsNeverTaken) {
    start(Intro + recordBytes(5, "phone"), 5);
    writeFile("5.dbs", "John\r\n");
    writeFile(syncthingCopy("korvani", "ini", "BBBBBBB"), "[defaults]\r\nfilecount=2147483647\r\n");
    writeFile(syncthingCopy("5", "dbs", "BBBBBBB"), "John 555-0199\r\n");
    EXPECT_EQ(fileConflictCopies(state, catalog),
              "Korvani found copies left by a file-sync service and filed those it could: 1 note "
              "under keywords ending in \"(conflict 2026-12-25)\". Left where they are, not "
              "filed: korvani.sync-conflict-20261225-101500-BBBBBBB.ini (its note counter "
              "2147483647 cannot grow further).");
    EXPECT_EQ(state.settings->readInteger("defaults", "filecount", -1), 6);

    // The settings copy then holds no larger counter, and goes.
    state.settings->writeInteger("defaults", "filecount", 2147483647);
    writeFile(syncthingCopy("5", "dbs", "CCCCCCC"), "John 555-0100\r\n");
    EXPECT_EQ(
        fileConflictCopies(state, catalog),
        "Korvani found copies left by a file-sync service and filed those it could. Left where "
        "they are, not filed: "
        "5.sync-conflict-20261225-101500-CCCCCCC.dbs (no number is left for it: the note counter "
        "cannot grow further).");
    EXPECT_EQ(state.settings->readInteger("defaults", "filecount", -1), 2147483647);
    EXPECT_FALSE(fs::exists("-2147483648.dbs"));
    EXPECT_EQ(conflictCopiesLeft(),
              std::vector<std::string>{"5.sync-conflict-20261225-101500-CCCCCCC.dbs"});
}

}  // namespace
}  // namespace korvani
