/*
 * Runs start-up against real files in a temporary directory and compares what it leaves on disk,
 * byte for byte, with what it loads into the state and the catalogue. The fixture makes that
 * directory the current one; a test lays out its files, starts, and then checks the returned row,
 * the error message and the files. File layers put into the state make chosen system calls fail,
 * and child processes hold the cases that need another user or might block. Further tests cover
 * the sweep of leftover temporary files and the layout of the introduction text.
 */
#include "collection/StartUp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "collection/KeywordOperations.h"
#include "storage/Errors.h"
#include "storage/NoteFile.h"
#include "support/CaseNames.h"
#include "support/ChildProcess.h"
#include "support/DeepFolder.h"
#include "support/FailingFileOps.h"
#include "support/IndexRecords.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

namespace fs = std::filesystem;

using test::readFile;
using test::recordBytes;
using test::writeFile;

// The record of a deleted slot. Start-up leaves it out of the catalogue and remembers its position
// as free; a record reading "XXXXX" with another note number is an ordinary keyword.
std::string marker() {
    return recordBytes(0, "xxxxx");
}

// Lists the keywords in row order, so one comparison checks both which records were loaded and how
// they were sorted.
std::vector<std::string> keywords(const KeyCatalog& c) {
    std::vector<std::string> out;
    for (int i = 0; i < c.count(); ++i) {
        out.emplace_back(c.keyword(i));
    }
    return out;
}

// A fresh directory per test, made the current one; dir_ is its canonical path, as start-up
// finds it.
class StartUpTest : public ::testing::Test {
protected:
    fs::path at(const std::string& name) const { return dir_ / name; }

    // Starts from nothing, as a new process would. The reset also drops a file layer set in
    // state.fs, which is why tests that inject one call startUp() themselves.
    int start() {
        state = RunState{};
        catalog = KeyCatalog{};
        return startUp(state, catalog);
    }

    // The exact bytes of a settings file, CRLF line ends included, because the tests compare the
    // file as a whole and not value by value.
    std::string settingsFor(const std::string& datadir) const {
        return "[defaults]\r\ndatadir=" + datadir + "\r\nfilecount=0\r\n";
    }

    // The order of these members matters: the folder must exist before its canonical path is
    // taken, and the path before it is entered. Destruction runs backwards, so the scoped change
    // of directory ends before the temporary folder's object goes.
    test::TempDir tmp_;
    fs::path dir_ = fs::canonical(tmp_.path());
    test::ScopedChdir into_{dir_.string()};
    RunState state;
    KeyCatalog catalog;
};

TEST_F(StartUpTest, FirstStartProvisionsAnEmptyDirectory) {
    EXPECT_EQ(start(), 0);

    EXPECT_EQ(readFile(at("0.dbs")), introductionText());
    EXPECT_EQ(readFile(at("korvani.ini")), settingsFor(dir_.string()));
    EXPECT_EQ(readFile(at("dbase.dat")), recordBytes(0, "Double click here for an intro"));
    EXPECT_EQ(readFile(at("dbase.dat")).size(), 37u);
    // Exactly the introduction, the settings and the index: a temporary file left behind by one of
    // the writes would make it four.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);

    EXPECT_EQ(state.startDir, dir_.string());
    EXPECT_EQ(state.dataDir, dir_.string());
    ASSERT_NE(state.settings, nullptr);
    EXPECT_EQ(state.settings->fileName(), at("korvani.ini").string());
    EXPECT_EQ(catalog.cache().freeSlot, -1);
    ASSERT_EQ(catalog.count(), 1);
    EXPECT_EQ(catalog.keyword(0), "Double click here for an intro");
    EXPECT_EQ(catalog.noteText(0), "0");
    EXPECT_EQ(catalog.position(0), 0);
}

TEST_F(StartUpTest, RestartChangesNothingAndKeepsAnEditedIntroduction) {
    start();
    // The edit stands for a user's own text in note 0. A second start that wrote the introduction
    // whenever it ran would destroy it.
    writeFile(at("0.dbs"), "my own words\r\n");
    const std::string ini = readFile(at("korvani.ini"));
    const std::string index = readFile(at("dbase.dat"));

    EXPECT_EQ(start(), 0);
    EXPECT_EQ(readFile(at("0.dbs")), "my own words\r\n");
    EXPECT_EQ(readFile(at("korvani.ini")), ini);
    EXPECT_EQ(readFile(at("dbase.dat")), index);
    EXPECT_EQ(catalog.count(), 1);
}

TEST_F(StartUpTest, DeletedIntroductionIsWrittenAgainWithoutASecondRecord) {
    start();
    // The note and its record are checked apart: the missing file comes back, while the index that
    // already exists gets no second introduction record.
    fs::remove(at("0.dbs"));

    EXPECT_EQ(start(), 0);
    EXPECT_EQ(readFile(at("0.dbs")), introductionText());
    EXPECT_EQ(readFile(at("dbase.dat")), recordBytes(0, "Double click here for an intro"));
    EXPECT_EQ(catalog.count(), 1);
}

TEST_F(StartUpTest, LoadsLiveRecordsSortedAndKeepsTheLastFreeSlot) {
    // The numbers at the right are positions in the file. They count the deleted slots too, so
    // "apple" is at 4 although only three live records come before it.
    const std::string index = recordBytes(0, "Double click here for an intro") +   // 0
                              recordBytes(5, "phone") + recordBytes(6, "Phone") +  // 1, 2
                              marker() +                                           // 3
                              recordBytes(7, "apple") + recordBytes(8, "smith") +  // 4, 5
                              recordBytes(9, "smith") + marker() +                 // 6, 7
                              recordBytes(10, std::string(32, 'K'), 200) +         // 8
                              recordBytes(11, "zebra", -1, '#') +                  // 9
                              recordBytes(-3, "") + recordBytes(12, "XXXXX");      // 10, 11
    writeFile(at("dbase.dat"), index);

    EXPECT_EQ(start(), 0);
    // There are markers at 3 and 7, and the later one wins.
    EXPECT_EQ(catalog.cache().freeSlot, 7);
    // Records that collate equal keep their file order: "phone" at 1 comes before "Phone" at 2,
    // and the two "smith" records stay at 5 and 6.
    EXPECT_EQ(keywords(catalog),
              (std::vector<std::string>{"", "apple", "Double click here for an intro",
                                        std::string(32, 'K'), "phone", "Phone", "smith", "smith",
                                        "XXXXX", "zebra"}));
    // One entry per row of the sorted list above. Row 0 is the empty keyword, found at position 10
    // with note number -3, so negative numbers must survive the load.
    const std::vector<std::int32_t> positions = {10, 4, 0, 8, 1, 2, 5, 6, 11, 9};
    const std::vector<std::string> notes = {"-3", "7", "0", "10", "5", "6", "8", "9", "12", "11"};
    for (int r = 0; r < catalog.count(); ++r) {
        EXPECT_EQ(catalog.position(r), positions[static_cast<std::size_t>(r)]) << r;
        EXPECT_EQ(catalog.noteText(r), notes[static_cast<std::size_t>(r)]) << r;
    }
    // Loading is read-only when the index already exists, even with free slots in it.
    EXPECT_EQ(readFile(at("dbase.dat")), index);
}

TEST_F(StartUpTest, IndexLivesInTheDataDirectoryNotesInTheStartDirectory) {
    fs::create_directory(at("data"));
    // The settings are written beforehand, so start-up takes the data directory from them instead
    // of provisioning its own folder as the place of the index.
    const std::string ini = settingsFor((dir_ / "data").string());
    writeFile(at("korvani.ini"), ini);

    EXPECT_EQ(start(), 0);
    EXPECT_EQ(state.dataDir, (dir_ / "data").string());
    EXPECT_EQ(readFile(at("data/dbase.dat")), recordBytes(0, "Double click here for an intro"));
    EXPECT_FALSE(fs::exists(at("dbase.dat")));
    EXPECT_EQ(readFile(at("0.dbs")), introductionText());
    EXPECT_EQ(readFile(at("korvani.ini")), ini);
}

// A collection copied, moved or synced to another path: its korvani.ini still names the folder
// it came from. Where the start folder holds an index, that one is used, read and written, and
// nothing outside the start folder is touched.
struct TravelCase {
    const char* name;
    bool oldFolderStays;      // a copy: the original is still there, with its own index
    bool indexInStartFolder;  // false: datadir deliberately names the folder of the index
};

// GoogleTest finds this by argument lookup and prints the case's name in failure messages instead
// of the bytes of the struct.
void PrintTo(const TravelCase& c, std::ostream* os) {
    *os << c.name;
}

class CollectionThatTravels : public StartUpTest,
                              public ::testing::WithParamInterface<TravelCase> {};

TEST_P(CollectionThatTravels, UsesTheIndexBesideItsNotes) {
    const TravelCase& c = GetParam();
    const fs::path old = dir_ / "old";
    // The two indexes differ only in their second keyword, so the keywords loaded below tell which
    // file was read.
    const std::string theirs = recordBytes(0, IntroKeyword) + recordBytes(1, "Project Apollo");
    const std::string ours = recordBytes(0, IntroKeyword) + recordBytes(1, "phone");
    if (c.oldFolderStays) {
        fs::create_directory(old);
        // The old folder holds the foreign index only when the start folder has one of its own.
        // Otherwise it is the real data folder and gets the index the test expects to be used.
        writeFile(old / "dbase.dat", c.indexInStartFolder ? theirs : ours);
    }
    if (c.indexInStartFolder) {
        writeFile(at("dbase.dat"), ours);
    }
    const std::string ini = settingsFor(old.string());
    writeFile(at("korvani.ini"), ini);
    writeFile(at("0.dbs"), "intro");
    writeFile(at("1.dbs"), "John 555-0142");

    EXPECT_EQ(start(), 0);
    EXPECT_EQ(keywords(catalog), (std::vector<std::string>{IntroKeyword, "phone"}));
    test::ScriptedDialogs dialogs;
    // The settings say filecount=0, yet the new note must get number 2: note 1 is in the index and
    // its file 1.dbs is on disk, so counting on from the stale value would collide with it.
    createNote(state, catalog, dialogs, "copytest");
    const fs::path written = c.indexInStartFolder ? at("dbase.dat") : old / "dbase.dat";
    EXPECT_EQ(readFile(written), ours + recordBytes(2, "copytest"));
    if (c.indexInStartFolder && c.oldFolderStays) {
        EXPECT_EQ(readFile(old / "dbase.dat"), theirs);
        // One entry means that the old folder still holds just its index, with no note and no
        // temporary file added.
        EXPECT_EQ(std::distance(fs::directory_iterator(old), fs::directory_iterator()), 1);
    }
    if (!c.indexInStartFolder) {
        EXPECT_FALSE(fs::exists(at("dbase.dat")));
    }
    // Only the count may change; datadir still names the old folder. The offset found in ini is
    // valid for the new string because both come from the same settingsFor() call, and 11 is the
    // length of "filecount=0".
    EXPECT_EQ(readFile(at("korvani.ini")),
              settingsFor(old.string()).replace(ini.find("filecount=0"), 11, "filecount=2"));

    // The command line's search reads the same index.
    RunState reading;
    SearchableIndex index;
    ASSERT_TRUE(readIndexForSearch(reading, index));
    EXPECT_EQ(reading.dataDir, c.indexInStartFolder ? dir_.string() : old.string());
    EXPECT_EQ(index.records(), ours + recordBytes(2, "copytest"));
}

// The fourth combination, no index in either folder, has no collection to open; the next test
// covers it as an error.
INSTANTIATE_TEST_SUITE_P(Cases, CollectionThatTravels,
                         ::testing::Values(TravelCase{"Copied", true, true},
                                           TravelCase{"MovedOrSynced", false, true},
                                           TravelCase{"DataFolderOfItsOwn", true, false}),
                         [](const auto& param) { return std::string(param.param.name); });

// With no index beside the notes and no folder where datadir points, nothing is made anywhere,
// and the reader of the command line hears where it looked.
TEST_F(StartUpTest, NoIndexAnywhereNamesBothFoldersAndMakesNothing) {
    const std::string gone = (dir_ / "gone").string();
    const std::string ini = settingsFor(gone);
    writeFile(at("korvani.ini"), ini);
    writeFile(at("0.dbs"), "intro");
    // Written out in full because the same text is expected twice: as the exception of start-up
    // and as the advice given for the command line.
    const std::string expected =
        "The keyword index dbase.dat is neither in " + dir_.string() + " nor in " + gone +
        ", the folder korvani.ini names as datadir. Copy the collection's dbase.dat into " +
        dir_.string() + ", or set datadir in korvani.ini to the folder that holds it.";
    try {
        start();
        // FAIL() returns from the test and throws nothing, so the handler below cannot swallow it.
        // It is reached only when start() came back normally.
        FAIL() << "no error reported";
    } catch (const PlatformError& e) {
        EXPECT_EQ(std::string(e.what()), expected);
    }
    EXPECT_TRUE(catalog.empty());
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_FALSE(fs::exists(at("dbase.dat")));
    EXPECT_EQ(readFile(at("korvani.ini")), ini);

    // The search reports a missing index by returning false instead of throwing. The advice is
    // then built from the folders this call left in the state.
    RunState reading;
    SearchableIndex index;
    EXPECT_FALSE(readIndexForSearch(reading, index));
    EXPECT_EQ(noIndexAdvice(reading), expected);
}

TEST_F(StartUpTest, IndexWithoutLiveRecordsSelectsNothing) {
    writeFile(at("dbase.dat"), "");
    // The result is the row to select, 0 for the first one, so -1 stands for an empty catalogue.
    EXPECT_EQ(start(), -1);
    EXPECT_TRUE(catalog.empty());
    EXPECT_EQ(catalog.cache().freeSlot, -1);
    EXPECT_EQ(readFile(at("dbase.dat")), "");  // an empty index is not seeded again

    // Two deleted slots and nothing else: no row to select, but position 1 is remembered as free.
    writeFile(at("dbase.dat"), marker() + marker());
    EXPECT_EQ(start(), -1);
    EXPECT_TRUE(catalog.empty());
    EXPECT_EQ(catalog.cache().freeSlot, 1);
}

TEST_F(StartUpTest, FragmentAtTheEndIsReportedAfterLoadingTheWholeRecords) {
    // Three whole records followed by five bytes, which is less than a record. The error must come
    // after the whole ones are in the catalogue and sorted, so "a" precedes "b" below.
    const std::string index = recordBytes(1, "b") + marker() + recordBytes(2, "a") + "12345";
    writeFile(at("dbase.dat"), index);

    try {
        start();
        FAIL() << "no error reported";
    } catch (const PlatformError& e) {
        EXPECT_STREQ(e.what(), "Read beyond end of file");
    }
    EXPECT_EQ(keywords(catalog), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(catalog.cache().freeSlot, 1);
    // The settings are already open when the index is read, so they remain available after this
    // error.
    EXPECT_NE(state.settings, nullptr);
    EXPECT_EQ(readFile(at("dbase.dat")), index);
}

TEST_F(StartUpTest, MissingDatadirLooksForErrorAndCreatesNothingThere) {
    // A settings file without datadir yields the text ERROR as its value. It is then treated like
    // any other folder name, here a relative one.
    const std::string ini = "[defaults]\r\nfilecount=3\r\n";
    writeFile(at("korvani.ini"), ini);

    try {
        start();
        FAIL() << "no error reported";
    } catch (const PlatformError& e) {
        // No folder ERROR to create it in.
        EXPECT_EQ(std::string(e.what()),
                  "The keyword index dbase.dat is neither in " + dir_.string() +
                      " nor in ERROR, the folder korvani.ini names as datadir. Copy the "
                      "collection's dbase.dat into " +
                      dir_.string() +
                      ", or set datadir in korvani.ini to the folder that holds it.");
    }
    EXPECT_EQ(state.dataDir, "ERROR");
    EXPECT_FALSE(fs::exists(at("ERROR")));
    EXPECT_FALSE(fs::exists(at("dbase.dat")));
    EXPECT_TRUE(catalog.empty());
    EXPECT_EQ(readFile(at("korvani.ini")), ini);
}

TEST_F(StartUpTest, IndexThatIsADirectoryIsReportedAndLeftAlone) {
    fs::create_directory(at("dbase.dat"));
    writeFile(at("dbase.dat/keep"), "x");

    try {
        start();
        FAIL() << "no error reported";
    } catch (const InOutError& e) {
        // A directory in the way must not pass for a missing index, because a missing one is what
        // a first start creates.
        EXPECT_NE(e.code(), InOutError::FileNotFound);
        EXPECT_STREQ(e.what(), "File access denied");
    }
    EXPECT_TRUE(fs::is_directory(at("dbase.dat")));
    EXPECT_EQ(readFile(at("dbase.dat/keep")), "x");
    EXPECT_TRUE(catalog.empty());
}

// Seen as a plain user, since root reads every file: run as one when the test is root.
TEST_F(StartUpTest, UnreadableIndexIsReportedAndLeftAlone) {
    // As root, the folder is first handed to the plain user, who has to create files in it. For
    // any other user the condition stops at geteuid() and chown is not called.
    if (::geteuid() == 0 && ::chown(dir_.c_str(), test::PlainUser, test::PlainUser) != 0) {
        GTEST_SKIP() << "cannot hand the folder to a plain user";
    }
    const std::string index = recordBytes(1, "precious");
    // Giving up root is for the whole process, so it happens in a child. The verdict travels back
    // as its exit code, since GoogleTest checks made in the child would not reach the parent.
    const int code = test::inChild([&] {
        if (!test::becomePlainUser()) {
            return test::ChildCannotRun;
        }
        // Written after the change of user, so the plain user owns the file and may change its
        // permissions, both here and when restoring them.
        writeFile(at("dbase.dat"), index);
        fs::permissions(at("dbase.dat"), fs::perms::none);
        try {
            start();
            return 1;
        } catch (const InOutError& e) {
            if (std::string(e.what()) != "File access denied") {
                return 2;
            }
        }
        // Read permission has to come back first, or the comparison with the original bytes could
        // not open the file either.
        fs::permissions(at("dbase.dat"), fs::perms::owner_read | fs::perms::owner_write);
        return readFile(at("dbase.dat")) == index && catalog.empty() ? test::ChildPassed : 3;
    });
    if (code == test::ChildCannotRun) {
        GTEST_SKIP() << "cannot take a plain user's view here";
    }
    EXPECT_EQ(code, test::ChildPassed) << "1: loaded, 2: wrong message, 3: index changed";
}

// A FIFO or a device where the index should be: start-up and the read-only load refuse it
// rather than wait for a writer or read nothing from it, and no keyword goes into it.
struct NotAFileCase {
    const char* what;
    // Puts the object in place of the index and returns false where the system does not allow it,
    // which skips the test instead of failing it.
    bool (*make)(const char* path);
};

void PrintTo(const NotAFileCase& c, std::ostream* os) {
    *os << c.what;
}

class IndexNotAFile : public StartUpTest, public ::testing::WithParamInterface<NotAFileCase> {};

TEST_P(IndexNotAFile, IsRefusedAtStartAndByEveryWriteWithoutWaiting) {
    // A child with a time limit, the 10 passed at the end: an open that waits for a writer would
    // otherwise hang the whole test run.
    const int code = test::inChild(
        [&] {
            // A normal first start comes before the swap, so createNote() works with a properly
            // loaded state and meets the odd file only when it writes.
            start();
            fs::remove(at("dbase.dat"));
            if (!GetParam().make(at("dbase.dat").c_str())) {
                return test::ChildCannotRun;
            }
            // True only for a PlatformError with exactly this message. An action that returns
            // normally, or fails with another message, counts as not refused.
            auto refused = [](const std::function<void()>& action) {
                try {
                    action();
                } catch (const PlatformError& e) {
                    return std::string(e.what()) == "File access denied";
                }
                return false;
            };
            test::ScriptedDialogs dialogs;
            // Tried twice, so that a first refusal which left something changed in the state or
            // the catalogue cannot let the second keyword through.
            for (const char* keyword : {"first", "second"}) {
                if (!refused([&] { createNote(state, catalog, dialogs, keyword); })) {
                    return 1;
                }
            }
            // start() replaces the catalogue before loading, so an empty one here means that
            // nothing was taken from the odd file. The operands run from left to right, so the
            // check follows the start.
            if (!refused([&] { start(); }) || !catalog.empty()) {
                return 2;
            }
            RunState reading;
            KeyCatalog read;
            if (!refused([&] { loadForReading(reading, read); }) || !read.empty()) {
                return 3;
            }
            return test::ChildPassed;
        },
        10);
    if (code == test::ChildCannotRun) {
        GTEST_SKIP() << "cannot make it here";
    }
    EXPECT_EQ(code, test::ChildPassed)
        << "1: Create New went on, 2: start-up took it, 3: the read-only load took it, "
           "99: something waited for ever";
}

// Opening a FIFO for reading blocks until someone opens it for writing, and /dev/zero delivers
// bytes without end. The second is reached through a symbolic link, so looking at the link itself
// would not reveal a device.
INSTANTIATE_TEST_SUITE_P(
    Kinds, IndexNotAFile,
    ::testing::Values(NotAFileCase{"Fifo", [](const char* p) { return ::mkfifo(p, 0644) == 0; }},
                      NotAFileCase{"LinkToDevZero",
                                   [](const char* p) { return ::symlink("/dev/zero", p) == 0; }}),
    [](const auto& kind) { return std::string(kind.param.what); });

// Fails the opens a test picks, the way a full disk or a busy system would.
class FailingOpen : public FileOps {
public:
    FailingOpen(bool creating, int err) : creating_(creating), err_(err) {}
    int open(const char* path, int flags, mode_t mode) override {
        // With creating_ true the opens carrying O_CREAT fail and the rest go through; with false
        // it is the other way round. A caller sees -1 and errno, just as from the real call.
        if (((flags & O_CREAT) != 0) == creating_) {
            errno = err_;
            return -1;
        }
        return FileOps::open(path, flags, mode);
    }

private:
    bool creating_;
    int err_;
};

// The expected message for an error number. Some have a text of their own; EIO shows the plain
// form with its number, 5.
struct FailureCase {
    int err;
    const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << test::errnoName(c.err);
}

class StartUpFileFailure : public StartUpTest, public ::testing::WithParamInterface<FailureCase> {
protected:
    // Starts with the file layer given and expects the failure's own message, with nothing
    // written.
    void expectStopsWritingNothing(FileOps& failing) {
        // The layer is set on the fixture's fresh state and startUp() is called directly, because
        // start() would replace the state and lose it.
        state.fs = &failing;
        try {
            startUp(state, catalog);
            ADD_FAILURE() << "no error reported";
        } catch (const PlatformError& e) {
            EXPECT_STREQ(e.what(), GetParam().message);
        }
        // No entries at all, so not even a temporary file may remain, and the null settings below
        // show that start-up stopped before opening them.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0);
        EXPECT_EQ(state.settings, nullptr);
    }
};

TEST_P(StartUpFileFailure, WritingTheIntroductionStopsWithTheSystemsMessage) {
    FailingOpen noCreate(true, GetParam().err);
    expectStopsWritingNothing(noCreate);
}

TEST_P(StartUpFileFailure, NotKnowingWhetherAFileIsThereStopsIt) {
    // The failing call is the one that asks whether a file is there. Taking an unknown answer for
    // "absent" would lead to writing over a file that exists.
    test::FailingFileOps unknown;
    unknown.failOn(test::FailingFileOps::Call::Lstat, GetParam().err);
    expectStopsWritingNothing(unknown);
}

INSTANTIATE_TEST_SUITE_P(Errors, StartUpFileFailure,
                         ::testing::Values(FailureCase{ENOSPC, "Disk full"},
                                           FailureCase{EACCES, "File access denied"},
                                           FailureCase{EIO, "I/O error 5"}),
                         test::ByErrno());

// A collection this deep cannot even be asked about: the system refuses every name in it.
TEST_F(StartUpTest, AFolderTooDeepForTheSystemIsReportedAndGetsNothing) {
    test::DeepFolder deep(dir_.string(), 4437);
    ASSERT_TRUE(deep.enter());
    try {
        start();
        FAIL() << "no error reported";
    } catch (const PlatformError& e) {
        // Error 36 is ENAMETOOLONG on Linux.
        EXPECT_STREQ(e.what(), "I/O error 36");
    }
    EXPECT_EQ(state.startDir, deep.path());
    // Looked up relative to the open folder handle, because the full path is too long for the
    // system to accept. With the path, the check would fail for that reason and prove nothing.
    EXPECT_EQ(::faccessat(deep.handle(), "0.dbs", F_OK, 0), -1);
    EXPECT_EQ(::faccessat(deep.handle(), "korvani.ini", F_OK, 0), -1);
}

// The settings file gives back at most 255 characters, so a longer folder could never be
// found again from it (the cut path would be some other folder).
TEST_F(StartUpTest, FirstStartInAFolderLongerThanASettingWritesNothing) {
    // Each name has 150 characters, within the usual limit of 255 for one name, but together with
    // two slashes they add 302 to the base path, more than a setting gives back.
    const fs::path longDir = dir_ / std::string(150, 'a') / std::string(150, 'b');
    fs::create_directories(longDir);
    test::ScopedChdir into(longDir.string());
    try {
        start();
        FAIL() << "no error reported";
    } catch (const PlatformError& e) {
        EXPECT_STREQ(e.what(), "Path not found");
    }
    // The length has to be noticed before the first write; otherwise the introduction would
    // already lie in the folder.
    EXPECT_TRUE(fs::is_empty(longDir));
    EXPECT_TRUE(catalog.empty());
}

// A settings value longer than a read returns is never used: cut, it would name the
// neighbouring folder (here one whose path is the first 254 characters) and change its index.
TEST_F(StartUpTest, ADataDirectoryCutByTheReadLimitIsNeverUsed) {
    // Sized so that the path has 254 characters: for a base of 20, that is 20, one slash and 233
    // times n. The folder below it adds a slash and 60 more, 315 in all, and its first 255
    // characters are the neighbour's path with a trailing slash.
    const fs::path neighbour = dir_ / std::string(253 - dir_.string().size(), 'n');
    ASSERT_EQ(neighbour.string().size(), 254u);
    const fs::path own = neighbour / std::string(60, 'o');
    fs::create_directories(own);
    const std::string theirs = recordBytes(3, "their keyword");
    writeFile(neighbour / "dbase.dat", theirs);
    writeFile(at("korvani.ini"), settingsFor(own.string()));
    writeFile(at("0.dbs"), "intro");

    try {
        start();
        FAIL() << "no error reported";
    } catch (const PlatformError& e) {
        EXPECT_STREQ(e.what(), "Path not found");
    }
    EXPECT_TRUE(catalog.empty());
    test::ScriptedDialogs dialogs;
    // The failed start leaves a state behind, and creating a note from it must fail too instead of
    // falling back on the cut path.
    EXPECT_THROW(createNote(state, catalog, dialogs, "mine"), PlatformError);
    EXPECT_EQ(readFile(neighbour / "dbase.dat"), theirs);
    EXPECT_TRUE(fs::is_empty(own));
    EXPECT_EQ(readFile(at("korvani.ini")), settingsFor(own.string()));
}

// A NUL in the setting ends its value there; the file named by the part before it is not the
// index and is never written.
TEST_F(StartUpTest, ADataDirectoryEndingInANulNeverOpensAnotherFile) {
    const std::string victim = "line one\r\nline two\r\n";
    writeFile(at("victim.txt"), victim);
    // The NUL is added as a one-character std::string, because inside a literal it would end the
    // text there and the rest would be lost.
    const std::string ini = "[defaults]\r\ndatadir=" + at("victim.txt").string() +
                            std::string(1, '\0') + "/more\r\nfilecount=0\r\n";
    writeFile(at("korvani.ini"), ini);
    writeFile(at("0.dbs"), "intro");

    try {
        start();
        FAIL() << "no error reported";
    } catch (const PlatformError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The keyword index dbase.dat is neither in " + dir_.string() + " nor in " +
                      at("victim.txt").string() +
                      ", the folder korvani.ini names as datadir. Copy the collection's dbase.dat "
                      "into " +
                      dir_.string() +
                      ", or set datadir in korvani.ini to the folder that holds it.");
    }
    EXPECT_EQ(state.dataDir, at("victim.txt").string());
    EXPECT_TRUE(catalog.empty());
    test::ScriptedDialogs dialogs;
    // The folder taken from the setting is really a file, so writing a note must fail as well, and
    // the text of that file must stay as it was.
    EXPECT_THROW(createNote(state, catalog, dialogs, "mine"), PlatformError);
    EXPECT_EQ(readFile(at("victim.txt")), victim);
}

// Sets both the access and the modification time back by whole hours; 25 hours are 90000 seconds.
void ageFile(const fs::path& path, int hours) {
    const std::time_t then = std::time(nullptr) - hours * 3600;
    const timespec times[2] = {{then, 0}, {then, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Reading a folder of many notes is no part of start-up: what saves killed half-way left is
// swept once the window is up. The read-only load never sweeps either.
TEST_F(StartUpTest, LeavesTheLeftoversOfSavesInPlace) {
    start();
    const std::vector<std::string> stale = {".0.dbs.123456.tmp", ".korvani.ini.880.tmp"};
    // Both names have the form of a save's temporary, and at 25 hours they are as old as the
    // leftover that the sweep removes in a later test. They stay here because no sweep runs, not
    // because they are too fresh.
    for (const auto& name : stale) {
        writeFile(at(name), "half a save");
        ageFile(at(name), 25);
    }
    start();
    // A new state and catalogue, so the read-only load cannot lean on what the start before it had
    // set up.
    state = RunState{};
    catalog = KeyCatalog{};
    ASSERT_TRUE(loadForReading(state, catalog));
    for (const auto& name : stale) {
        EXPECT_TRUE(fs::exists(at(name))) << name;
    }
}

// A file layer that runs a job once, when a save flushes its temporary file: the moment that
// file is there and not yet renamed.
class DuringASave : public FileOps {
public:
    std::function<void()> job;
    int fsync(int fd) override {
        if (job) {
            // The job is taken out of the member before it runs, so an fsync made while it is
            // running finds none and does not start it again.
            std::exchange(job, nullptr)();
        }
        return FileOps::fsync(fd);
    }
};

std::vector<std::string> temporariesOf(const fs::path& dir, const std::string& base) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // For the base 5.dbs this matches ".5.dbs.12.tmp" but not ".15.dbs.12.tmp", since the name
        // must begin with the dot and the base itself.
        if (name.starts_with("." + base + ".") && name.ends_with(".tmp")) {
            found.push_back(name);
        }
    }
    return found;
}

// Were a sweep and a save ever to meet, the save's temporary is fresh and stays: the note gets
// its new text and nothing of the save is left behind. Here the sweep is part-way when the save
// begins, runs on while the temporary is there, and a whole sweep more is made then.
TEST_F(StartUpTest, ANoteSavedWhileTheSweepIsPartWayKeepsItsNewText) {
    start();
    // Enough files that a step of 100 cannot reach the end, which the ASSERT_FALSE below relies
    // on: the save has to begin while the sweep is unfinished.
    for (int note = 1; note <= 1000; ++note) {
        writeFile(at(std::to_string(note) + ".dbs"), "old text");
    }
    writeFile(at(".7.dbs.1.tmp"), "half a save");
    ageFile(at(".7.dbs.1.tmp"), 25);

    LeftoverSweep sweep(state);
    ASSERT_FALSE(sweep.step(100));
    DuringASave layer;
    bool met = false;
    bool finished = false;
    layer.job = [&] {
        met = temporariesOf(dir_, "5.dbs").size() == 1;
        int steps = 0;
        // The count of steps is a limit, so a sweep that never reports its end fails the test
        // instead of looping for ever.
        while (steps++ < 100 && !sweep.step(100)) {
        }
        // A second sweep from the beginning, with a step larger than the folder, so it passes over
        // everything, the live temporary included, in one go.
        LeftoverSweep whole(state);
        finished = whole.step(5000);
    };
    // The save flushes through the layer, which runs the job above in the middle of this call. All
    // the captured variables are still alive then.
    NoteFile::save(state.notePath("5"), "new text", layer);

    EXPECT_TRUE(met);
    EXPECT_TRUE(finished);
    EXPECT_EQ(readFile(at("5.dbs")), "new text");
    EXPECT_TRUE(temporariesOf(dir_, "5.dbs").empty());
    EXPECT_FALSE(fs::exists(at(".7.dbs.1.tmp")));  // the sweep did its work meanwhile
}

TEST_F(StartUpTest, IndexThatFailsToOpenIsNeverRecreated) {
    start();
    const std::string index =
        recordBytes(0, "Double click here for an intro") + recordBytes(4, "keep me");
    writeFile(at("dbase.dat"), index);
    // Only opens without O_CREAT fail, so creating a new index would still succeed. A start-up
    // that answered a failed open by making the file again would be caught by the comparison
    // below.
    FailingOpen busy(false, EMFILE);
    state = RunState{};
    catalog = KeyCatalog{};
    state.fs = &busy;

    try {
        startUp(state, catalog);
        FAIL() << "no error reported";
    } catch (const PlatformError& e) {
        EXPECT_STREQ(e.what(), "Too many open files");
    }
    EXPECT_EQ(readFile(at("dbase.dat")), index);
    EXPECT_TRUE(catalog.empty());
}

// Splits at CRLF and drops the pairs. Text after the last pair is not returned, so "a\r\n\r\nb"
// gives "a" and an empty line; the test below makes sure that the introduction ends with a pair.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", from)) {
        lines.push_back(text.substr(from, at - from));
        from = at + 2;
    }
    return lines;
}

TEST(IntroductionText, EveryLineEndsWithCrLf) {
    const std::string& t = introductionText();
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t.substr(t.size() - 2), "\r\n");
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\r') {
            // For a CR in last place, the index is size(), where std::string yields a NUL, so it
            // is reported as a lone CR.
            EXPECT_EQ(t[i + 1], '\n') << "lone CR at " << i;
        } else if (t[i] == '\n') {
            EXPECT_EQ(t[i - 1], '\r') << "lone LF at " << i;
        }
    }
}

TEST(IntroductionText, HoldsTheGivenLinesInOrder) {
    // Whole lines are compared, so blanks at the end and the spelling count as given.
    const std::vector<std::string> given = {
        "Welcome to Korvani!",
        "This introduction is divided into the following sections:",
        "      III.   What does this program do?",
        "      IV.  A Quick Example",
        "      V.  Sample Applications",
        "      VI.  Advanced Tips",
        "III.  What does this program do?",
        "Korvani stores all your information by keyword, so you can forget",
        "about where you put all your information.",
        "IV.  Quick Example",
        "V.  Sample Applications",
        "      A.  Miscellaneous notes",
        "      B.  A place to store information from the Internet       ",
        "      C.  Doctor's patient database          ",
        "      D.  Auto Parts database             ",
        "      E.  Customer database                ",
        "VI.  Advanced Tips",
        "     A.  Cut and Paste         ",
        "     B.  Xmas list example #1 - Explanation by example",
        "     C.  Xmas list example #2 - Explanation by example",
        "     D.  Recover program",
        "     E.  Mutliple copies in different directories",
        "     F.  Miscellaneous notes",
        "           1)  There is no set maximum number of keywords, it depends on how much RAM "
        "you have.",
        "                Realistcally,  about 15,000 is about as much as you want to have for "
        "speed reasons",
        "           2)  Each note can be about 15 pages (17 lines/page).",
    };
    const std::vector<std::string> lines = linesOf(introductionText());
    auto from = lines.begin();
    for (const std::string& g : given) {
        const auto found = std::find(from, lines.end(), g);
        ASSERT_NE(found, lines.end()) << "missing or out of order: [" << g << "]";
        // The search goes on after the line just found, which enforces the order. It also keeps
        // the contents entry "      V.  Sample Applications" apart from the unindented heading
        // that comes later.
        from = found + 1;
    }
}

TEST(IntroductionText, BlankLinesAndIndentsFollowTheLayout) {
    const std::string& t = introductionText();
    EXPECT_EQ(t.rfind("Welcome to Korvani!\r\n\r\n"
                      "This introduction is divided into the following sections:\r\n\r\n"
                      "      III.   What does this program do?\r\n",
                      0),
              0u);
    // Each string runs from the end of one part into the next, so it fixes the number of blank
    // lines between: three CRLF pairs in a row are a line end and two empty lines.
    for (const char* seam : {
             "      VI.  Advanced Tips\r\n\r\n\r\nIII.  What does this program do?\r\n\r\n",
             "about where you put all your information.\r\n\r\n\r\n\r\nIV.  Quick Example\r\n\r\n",
             "\r\n\r\n\r\nV.  Sample Applications\r\n      \r\n      A.  Miscellaneous notes\r\n",
             "\r\n\r\n\r\nVI.  Advanced Tips\r\n     A.  Cut and Paste         \r\n",
         }) {
        EXPECT_NE(t.find(seam), std::string::npos) << seam;
    }

    // Under a sub-heading, description lines are indented by twelve blanks in the sample
    // applications and by eleven in the tips (one quoted line excepted).
    const std::vector<std::string> lines = linesOf(t);
    const auto v = std::find(lines.begin(), lines.end(), "V.  Sample Applications");
    const auto vi = std::find(lines.begin(), lines.end(), "VI.  Advanced Tips");
    ASSERT_NE(v, lines.end());
    ASSERT_NE(vi, lines.end());
    // An empty or all-blank line has no such position and yields npos, so a stray one among the
    // descriptions fails the checks of the indent below.
    auto indentOf = [](const std::string& l) { return l.find_first_not_of(' '); };
    // A sub-heading has exactly the given blanks, then one character and a full stop: in "      A.
    // Miscellaneous notes" the letter is at index 6 and the stop at 7. The size is checked before
    // that index is read.
    auto isHeading = [&](const std::string& l, std::size_t blanks) {
        return indentOf(l) == blanks && l.size() > blanks + 1 && l[blanks + 1] == '.';
    };
    // Counts the description lines under the current sub-heading; -1 means that none has been seen
    // yet.
    int described = -1;
    // Starts two lines after the heading, past the line of six blanks below it, and ends before
    // the two empty lines in front of section VI.
    for (auto it = v + 2; it != vi - 2; ++it) {
        if (isHeading(*it, 6)) {
            EXPECT_TRUE(described == -1 || (described >= 2 && described <= 5)) << *it;
            described = 0;
        } else {
            EXPECT_EQ(indentOf(*it), 12u) << "[" << *it << "]";
            ++described;
        }
    }
    // The loop checks a count when the next sub-heading arrives, so the last group has to be
    // checked here.
    EXPECT_TRUE(described >= 2 && described <= 5);
    EXPECT_EQ(*(vi - 1), "");
    EXPECT_EQ(*(vi - 2), "");
    for (auto it = vi + 1; it != lines.end(); ++it) {
        // The numbered points "1)", "2)" and "3)" are no sub-headings by this test, but they are
        // indented by eleven blanks and pass as descriptions.
        if (!isHeading(*it, 5) && it->rfind("                Realistcally", 0) != 0) {
            EXPECT_EQ(indentOf(*it), 11u) << "[" << *it << "]";
        }
    }
    EXPECT_EQ(lines.back().rfind("           3)  ", 0), 0u);
}

}  // namespace
}  // namespace korvani
