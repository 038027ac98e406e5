// Two machines changed the same files before a sync service brought them together: every
// conflict copy it left is filed, and no text or keyword is lost or tied to a text it never had.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/KeywordOperations.h"
#include "catalogue/ScriptedDialogs.h"
#include "catalogue/StartUp.h"
#include "catalogue/SyncConflicts.h"
#include "storage/Errors.h"
#include "support/IndexRecords.h"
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
        StartUp(state, catalog);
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
        StartUp(again, fresh);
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
    EXPECT_EQ(FileSyncConflicts(state, catalog), "");
    EXPECT_TRUE(fs::exists("5.dbs.bak"));
}

// A look that found nothing is not repeated while the folders stay as they were (a folder of
// many notes is not listed at every activation), yet a copy arriving later is never missed.
TEST_F(ConflictFiling, ACopyArrivingAfterAQuietLookIsFound) {
    start(Intro + recordBytes(5, "phone"), 5);
    writeFile("5.dbs", "John\r\n");
    EXPECT_EQ(FileSyncConflicts(state, catalog), "");
    // Looks within a second or two of a folder's change never count on its stamp.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(FileSyncConflicts(state, catalog), "");
    ASSERT_FALSE(state.CopyFoldersSeen.empty());
    EXPECT_EQ(FileSyncConflicts(state, catalog), "");

    writeFile(syncthingCopy("dbase", "dat", "BBBBBBB"), Intro + recordBytes(7, "alpha"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // its arrival is no news
    EXPECT_EQ(FileSyncConflicts(state, catalog),
              "Korvani found copies left by a file-sync service and filed them: 1 keyword added "
              "to the list.");
}

// A copy that cannot be filed stays, is said again at the next look, and is never taken for
// one already filed.
TEST_F(ConflictFiling, ACopyThatCannotBeFiledIsTriedAgain) {
    start(Intro + recordBytes(5, "phone"), 5);
    fs::create_directory(syncthingCopy("dbase", "dat", "BBBBBBB"));  // not a file of records
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));    // its arrival is no news
    for (int look = 0; look < 2; ++look) {
        try {
            FileSyncConflicts(state, catalog);
            ADD_FAILURE() << "no error at look " << look;
        } catch (const PlatformError& e) {
            EXPECT_STREQ(e.what(), "File access denied");
        }
    }
    EXPECT_EQ(conflictCopiesLeft().size(), 1u);
}

// The index copy's records the live index lacks are added: a keyword added on the other
// machine, and one deleted here but kept there, which comes back.
TEST_F(ConflictFiling, AnIndexCopyIsJoinedToTheLiveIndex) {
    start(Intro + recordBytes(5, "phone") + Marker, 7);
    writeFile("5.dbs", "John\r\n");
    writeFile("7.dbs", "Alpha\r\n");
    writeFile(syncthingCopy("dbase", "dat", "BBBBBBB"),
              Intro + recordBytes(5, "phone") + recordBytes(5, "smith") + recordBytes(7, "alpha"));

    EXPECT_EQ(FileSyncConflicts(state, catalog),
              "Korvani found copies left by a file-sync service and filed them: 2 keywords "
              "added to the list.");
    EXPECT_EQ(filed(), (std::vector<std::string>{"alpha -> Alpha\r\n", "phone -> John\r\n",
                                                 "smith -> John\r\n"}));
    EXPECT_EQ(filedAfterRestart(), filed());
    EXPECT_TRUE(conflictCopiesLeft().empty());
    EXPECT_EQ(FileSyncConflicts(state, catalog), "");  // filed once
}

TEST_F(ConflictFiling, ANoteCopyWithTheSameTextIsRemoved) {
    start(Intro + recordBytes(5, "phone"), 5);
    writeFile("5.dbs", "John\r\n");
    writeFile(syncthingCopy("5", "dbs", "BBBBBBB"), "John\r\n");
    EXPECT_EQ(FileSyncConflicts(state, catalog),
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

    EXPECT_EQ(FileSyncConflicts(state, catalog),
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

    FileSyncConflicts(state, catalog);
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

    FileSyncConflicts(state, catalog);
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
        // Different devices: the live note is the index copy's machine's.
        PlacedCase{"OtherDevices",
                   "AAAAAAA",
                   {"alpha -> copy text\r\n", "beta -> live text\r\n",
                    "shared (conflict 2026-12-25) -> copy text\r\n", "shared -> live text\r\n"}}),
    [](const auto& param) { return std::string(param.param.name); });

// The settings copy's counter is taken when larger, so no number either machine used is given
// again; a counter that came back lower still never empties a note.
TEST_F(ConflictFiling, TheLargerCounterIsKept) {
    start(Intro + recordBytes(4, "note") + recordBytes(5, "phone"), 5);
    writeFile("4.dbs", "");
    writeFile("5.dbs", "");
    writeFile(syncthingCopy("korvani", "ini", "BBBBBBB"), "[defaults]\r\nfilecount=9\r\n");
    FileSyncConflicts(state, catalog);
    EXPECT_EQ(state.Settings->readInteger("defaults", "filecount", -1), 9);

    writeFile(syncthingCopy("korvani", "ini", "BBBBBBB"), "[defaults]\r\nfilecount=2\r\n");
    FileSyncConflicts(state, catalog);
    EXPECT_EQ(state.Settings->readInteger("defaults", "filecount", -1), 9);
    EXPECT_TRUE(conflictCopiesLeft().empty());

    state.Settings->writeInteger("defaults", "filecount", 3);  // synced back from behind
    test::ScriptedDialogs dialogs;
    const auto row = CreateNewClick(state, catalog, dialogs, "new");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(catalog.noteNumber(*row), 6);
    EXPECT_EQ(readFile("5.dbs"), "");
}

}  // namespace
}  // namespace korvani
