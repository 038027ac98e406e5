/*
 * Runs the flows that create, add, rename and delete keywords against real files in a temporary
 * directory. The fixture goes through startUp first, so its tests begin with one introductory
 * record at position 0 and filecount=0. The flows share state, catalog and dialogs: a test scripts
 * the answers, calls a flow, then compares the catalog in memory, the bytes of dbase.dat, the
 * counter in korvani.ini, the numbered .dbs files and the dialogs shown. Failures come in by
 * pointing state.fs or state.trash at a subclass that fails chosen calls. Several tests also start
 * up again with new objects to check that the list in memory matches what the index file yields.
 */
#include "collection/KeywordOperations.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "collection/StartUp.h"
#include "search/GlobalSearch.h"
#include "storage/Errors.h"
#include "support/CaseNames.h"
#include "support/ChildProcess.h"
#include "support/CodePageScope.h"
#include "support/DeepFolder.h"
#include "support/FailingFileOps.h"
#include "support/IndexRecords.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

namespace fs = std::filesystem;
using test::asked;
using test::recordBytes;
using test::ScriptedDialogs;
using test::Shown;
using test::told;

// The expected texts are spelled out here instead of being taken from Messages, so a changed
// wording makes the tests fail.
const std::string NoKeywordText = "Hmmmm - but you have not entered a keyword to add.";
const std::string ExistsText = "Sorry, Keyword already exists.";
// The gap before "If" is 15 blanks: 13 from the string in the middle and two that open the next
// literal. The pieces add up to 76 + 13 + 57 + 64 = 210 characters, the length the last test
// checks.
const std::string NoteQuestionText =
    "Do you want to delete the associated note and other associated keywords too?" +
    std::string(13, ' ') + "  If you select no, the actual information will be saved," +
    " and if other keywords point to that data, they will still work.";

std::string deleteText(const std::string& keyword) {
    return "Are you sure you want to delete \"" + keyword + "\" ?";
}

// What a deleted entry looks like in the index: note number 0 and the keyword xxxxx. It takes the
// place of the old record, so the records behind it keep their positions.
const std::string Marker = recordBytes(0, "xxxxx");

using test::writeFile;

// Every file these tests read has to be there.
std::string readFile(const std::string& path) {
    // This has to be EXPECT, because a fatal gtest assertion returns without a value and does not
    // compile in a function that returns a string. The read below therefore still runs after a
    // failed check.
    EXPECT_TRUE(std::ifstream(path, std::ios::binary).is_open()) << path;
    return test::readFile(path);
}

// Passes everything to the real file system and counts what reaches it.
class CountingFileOps : public FileOps {
public:
    int open(const char* path, int flags, mode_t mode) override {
        // Counted before the call is passed on, so an open that fails counts as well.
        ++opens;
        return FileOps::open(path, flags, mode);
    }
    ssize_t write(int fd, const void* buf, size_t count) override {
        ++writes;
        return FileOps::write(fd, buf, count);
    }
    int opens = 0;
    int writes = 0;
};

// A disk that is full for the index file and for nothing else.
class FullIndexFileOps : public FileOps {
public:
    // The open itself succeeds and only marks the descriptor. The failure then comes at the write,
    // which is where a full disk shows, and not as a missing or locked file.
    int open(const char* path, int flags, mode_t mode) override {
        const int fd = FileOps::open(path, flags, mode);
        // Only the last part of the path is compared, so the index is recognised by a relative or
        // an absolute path. A failed open has no descriptor to remember.
        if (fd >= 0 && fs::path(path).filename() == IndexFileName) {
            indexFds.insert(fd);
        }
        return fd;
    }
    ssize_t write(int fd, const void* buf, size_t count) override {
        if (indexFds.count(fd) != 0) {
            // Callers read the cause from errno after a -1, as with the system call. ENOSPC is
            // what the tests expect to see reported as "Disk full".
            errno = ENOSPC;
            return -1;
        }
        return FileOps::write(fd, buf, count);
    }
    int close(int fd) override {
        // The system hands out closed descriptor numbers again. A stale entry here would make
        // writes to some other file fail, and the disk would no longer be full for the index
        // alone.
        indexFds.erase(fd);
        return FileOps::close(fd);
    }
    std::set<int> indexFds;
};

// A trash of the test's own: a folder beside the notes, or one that takes nothing (a file
// system without a trash).
class FolderTrash : public NoteTrash {
public:
    // Returns whether the note was taken; false makes the delete flow ask before it removes the
    // file for good. The folder is relative to the current directory, which the fixture sets to
    // its temporary one.
    bool moveToTrash(const std::string& path) override {
        if (refuse) {
            return false;
        }
        // Does nothing when the folder is already there, so several notes can be moved in one
        // test.
        fs::create_directory("trash");
        // Only the file name is kept, so a note given by its full path also ends up as
        // trash/1.dbs. rename reports success as 0.
        return ::rename(path.c_str(), ("trash/" + fs::path(path).filename().string()).c_str()) == 0;
    }
    bool refuse = false;
};

// A fresh installation in a temporary directory that is also the current one.
class KeywordOperations : public ::testing::Test {
protected:
    // The trash is set before startUp, and the checks afterwards pin the starting point that the
    // expected positions and counters build on. A failed ASSERT in SetUp keeps the test body from
    // running.
    void SetUp() override {
        state.trash = &trash;
        startUp(state, catalog);
        ASSERT_EQ(catalog.count(), 1);
        initialIni = readFile("korvani.ini");
        // iniWithCounter replaces this text at the place where find sees it. Without it, find
        // gives npos and replace would throw in the middle of a test.
        ASSERT_NE(initialIni.find("filecount=0"), std::string::npos) << initialIni;
    }

    // The settings file as provisioned, with the counter at n.
    std::string iniWithCounter(int n) const {
        std::string ini = initialIni;
        // 11 is the length of "filecount=0". With n = 3 that part becomes "filecount=3" and every
        // other byte stays, so comparing the whole file also shows that a flow changed nothing
        // else in the settings.
        ini.replace(ini.find("filecount=0"), 11, "filecount=" + std::to_string(n));
        return ini;
    }

    // Keywords in the order of the rows, which need not be the order of the records in the file.
    std::vector<std::string> keywords() const {
        std::vector<std::string> out;
        for (int row = 0; row < catalog.count(); ++row) {
            out.emplace_back(catalog.keyword(row));
        }
        return out;
    }

    // What the next start would list.
    std::vector<std::string> keywordsAfterRestart() {
        // New objects, so the list comes from the files and the test's own catalog keeps its rows.
        // A file layer the test put into state.fs is not carried over either.
        RunState again;
        KeyCatalog reloaded;
        startUp(again, reloaded);
        std::vector<std::string> out;
        for (int row = 0; row < reloaded.count(); ++row) {
            out.emplace_back(reloaded.keyword(row));
        }
        return out;
    }

    // Compares exactly, with case. A keyword that is not listed fails the test and gives -1, a row
    // for which the flows throw ListIndexError.
    int rowOf(const std::string& keyword) const {
        for (int row = 0; row < catalog.count(); ++row) {
            if (catalog.keyword(row) == keyword) {
                return row;
            }
        }
        ADD_FAILURE() << "not listed: " << keyword;
        return -1;
    }

    // Returns the row, which holds only until the list changes: a later keyword that sorts before
    // it pushes it down. Tests that go on adding keywords look the row up again with rowOf.
    int create(const std::string& keyword) {
        const auto row = createNote(state, catalog, dialogs, keyword);
        EXPECT_TRUE(row.has_value()) << keyword;
        return row.value_or(-1);
    }

    // Returns the position of the record in the index file, not a row. Unlike a row, it stays the
    // same when other keywords are added.
    std::int32_t addToNote(const std::string& note, const std::string& keyword) {
        const auto position = addKeywordToNote(state, catalog, dialogs, note, keyword);
        EXPECT_TRUE(position.has_value()) << keyword;
        return position.value_or(-1);
    }

    // Declared before state, which points to it, and so destroyed after it.
    FolderTrash trash;
    RunState state;
    KeyCatalog catalog;
    ScriptedDialogs dialogs;
    std::string initialIni;
    const std::string intro = recordBytes(0, IntroKeyword);

private:
    // The order matters: into_ is built from the path of dir_, and is destroyed before it. Both
    // exist before SetUp runs, so the relative file names used there fall into the new directory.
    test::TempDir dir_;
    test::ScopedChdir into_{dir_.path()};
};

// The number drawn from the counter, 1, has to appear alike in the catalog, in filecount, in the
// record and in the file name. The position is 1 for another reason: the introductory record
// occupies 0.
TEST_F(KeywordOperations, CreateNewInAFreshInstallationMakesNoteOne) {
    const int row = create("phone");

    EXPECT_EQ(catalog.keyword(row), "phone");
    EXPECT_EQ(catalog.noteText(row), "1");
    EXPECT_EQ(catalog.position(row), 1);
    EXPECT_EQ(readFile("korvani.ini"), iniWithCounter(1));
    EXPECT_EQ(readFile("1.dbs"), "");
    EXPECT_EQ(readFile("dbase.dat"), intro + recordBytes(1, "phone"));
    EXPECT_TRUE(dialogs.shown.empty());
}

// Two keywords that differ only in case are two entries with notes of their own; the third row
// counted is the introduction.
TEST_F(KeywordOperations, CreateNewComparesKeywordsWithCase) {
    create("Phone");
    create("phone");

    EXPECT_EQ(catalog.count(), 3);
    EXPECT_EQ(catalog.noteText(rowOf("Phone")), "1");
    EXPECT_EQ(catalog.noteText(rowOf("phone")), "2");
    EXPECT_TRUE(dialogs.shown.empty());
}

enum class Flow { CreateNew, AddToNote };

// One refused entry. An empty expected list means that the flow refuses without a word.
struct Refusal {
    const char* name;
    Flow flow;
    std::string text;
    std::vector<Shown> expected;
};

class KeywordRefusal : public KeywordOperations, public ::testing::WithParamInterface<Refusal> {};

TEST_P(KeywordRefusal, ShowsItsMessageAndWritesNothing) {
    const Refusal& c = GetParam();
    const std::string index = readFile("dbase.dat");

    // The add flow aims at note 0, the note of the introductory record, since no other note exists
    // yet.
    const bool added = c.flow == Flow::CreateNew
                           ? createNote(state, catalog, dialogs, c.text).has_value()
                           : addKeywordToNote(state, catalog, dialogs, "0", c.text).has_value();

    EXPECT_FALSE(added);
    EXPECT_EQ(dialogs.shown, c.expected);
    EXPECT_EQ(catalog.count(), 1);
    EXPECT_EQ(readFile("dbase.dat"), index);
    // The settings must be unchanged too: a refused keyword may not use up a note number.
    EXPECT_EQ(readFile("korvani.ini"), initialIni);
    EXPECT_FALSE(fs::exists("1.dbs"));
}

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of its type.
// Failure output then shows the case name instead of the raw bytes of the struct.
void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

// Constants at namespace scope are initialised in the order they are written in a file, so this
// has to come after ExistsText.
const Shown Exists = told(MessageKind::Information, ExistsText);
const Shown MarkerRefused =
    told(MessageKind::Information,
         "Sorry, xxxxx cannot be used as a keyword: it marks deleted entries and would be lost "
         "the next time Korvani starts.");

// The two flows differ only for the empty keyword: creating shows an error, adding to a note
// refuses silently. An existing keyword and the deletion marker get the same message in both.
INSTANTIATE_TEST_SUITE_P(
    KeywordOperations, KeywordRefusal,
    ::testing::Values(
        Refusal{"CreateEmpty", Flow::CreateNew, "", {told(MessageKind::Error, NoKeywordText)}},
        Refusal{"CreateExisting", Flow::CreateNew, IntroKeyword, {Exists}},
        Refusal{"CreateMarker", Flow::CreateNew, "xxxxx", {MarkerRefused}},
        Refusal{"AddEmpty", Flow::AddToNote, "", {}},
        Refusal{"AddExisting", Flow::AddToNote, IntroKeyword, {Exists}},
        Refusal{"AddMarker", Flow::AddToNote, "xxxxx", {MarkerRefused}}),
    [](const auto& c) { return std::string(c.param.name); });

// alpha and beta take positions 1 and 2. Deleting alpha leaves freeSlot at 1, gamma goes there and
// sets it back to -1, so delta is appended at 3. Note numbers are not reused: gamma gets note 3
// although note 1 lost its only keyword.
TEST_F(KeywordOperations, DeletedPositionIsReusedOnceThenNewRecordsAppend) {
    create("alpha");
    create("beta");
    dialogs.script({true, false});
    deleteKeyword(state, catalog, dialogs, rowOf("alpha"));
    EXPECT_EQ(catalog.cache().freeSlot, 1);

    EXPECT_EQ(catalog.position(create("gamma")), 1);
    EXPECT_EQ(catalog.cache().freeSlot, -1);
    EXPECT_EQ(catalog.position(create("delta")), 3);
    EXPECT_EQ(readFile("dbase.dat"),
              intro + recordBytes(3, "gamma") + recordBytes(2, "beta") + recordBytes(4, "delta"));
}

// The counter stands at 0, but 1.dbs and 2.dbs are there, so the note becomes 3. The settings must
// store 3, the number really used, and the two files must keep their text.
TEST_F(KeywordOperations, CounterSkipsNoteFilesThatAlreadyExist) {
    writeFile("1.dbs", "keep me");
    writeFile("2.dbs", "me too");

    const int row = create("phone");

    EXPECT_EQ(catalog.noteText(row), "3");
    EXPECT_EQ(readFile("korvani.ini"), iniWithCounter(3));
    EXPECT_EQ(readFile("dbase.dat"), intro + recordBytes(3, "phone"));
    EXPECT_EQ(readFile("3.dbs"), "");
    EXPECT_EQ(readFile("1.dbs"), "keep me");
    EXPECT_EQ(readFile("2.dbs"), "me too");
}

// A check that follows links would call 1.dbs free, because its target is missing, and creating
// the note would then make gone.txt through the link. The name itself has to count as taken.
TEST_F(KeywordOperations, ADanglingLinkTakesItsNoteNumberToo) {
    fs::create_symlink("gone.txt", "1.dbs");

    const int row = create("phone");

    EXPECT_EQ(catalog.noteText(row), "2");
    EXPECT_EQ(readFile("dbase.dat"), intro + recordBytes(2, "phone"));
    EXPECT_TRUE(fs::is_symlink("1.dbs"));
    EXPECT_FALSE(fs::exists("gone.txt"));
    EXPECT_TRUE(dialogs.shown.empty());
}

struct UnknownCase {
    int err;
    const char* message;
};

void PrintTo(const UnknownCase& c, std::ostream* os) {
    *os << test::errnoName(c.err);
}

class CreateNewUnknownName : public KeywordOperations,
                             public ::testing::WithParamInterface<UnknownCase> {};

// When the system cannot say whether a note's file is there, the flow stops before it
// writes anything: skipping the number would go on for ever, taking it could empty a note.
TEST_P(CreateNewUnknownName, StopsWithTheSystemsMessageAndWritesNothing) {
    const std::string index = readFile("dbase.dat");
    test::FailingFileOps unknown;
    // Only lstat fails, and only for paths with .dbs in them. Settings and index still work, so
    // unchanged files afterwards show that the flow stopped by itself.
    unknown.failOn(test::FailingFileOps::Call::Lstat, GetParam().err);
    unknown.onPathsWith(".dbs");
    state.fs = &unknown;

    try {
        createNote(state, catalog, dialogs, "phone");
        FAIL() << "no error reported";
    } catch (const PlatformError& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
    EXPECT_EQ(readFile("korvani.ini"), initialIni);
    EXPECT_EQ(readFile("dbase.dat"), index);
    EXPECT_EQ(catalog.count(), 1);
    EXPECT_FALSE(fs::exists("1.dbs"));
}

// EACCES has a text of its own; the others are reported by number. 5, 107 and 36 are the Linux
// values of EIO, ENOTCONN and ENAMETOOLONG.
INSTANTIATE_TEST_SUITE_P(Errors, CreateNewUnknownName,
                         ::testing::Values(UnknownCase{EACCES, "File access denied"},
                                           UnknownCase{EIO, "I/O error 5"},
                                           UnknownCase{ENOTCONN, "I/O error 107"},
                                           UnknownCase{ENAMETOOLONG, "I/O error 36"}),
                         test::ByErrno());

// The same with a real folder too deep for the system to name: once it hung for ever.
TEST_F(KeywordOperations, CreateNewInAFolderTooDeepToNameStops) {
    const std::string index = readFile("dbase.dat");
    test::DeepFolder deep(fs::current_path().string(), 4437);
    // Without the deep folder the flow would meet no error of this kind, so the test ends here if
    // it could not be made.
    ASSERT_TRUE(deep.made());
    state.startDir = deep.path();  // the notes go there; settings and index stay reachable

    // Run in a child process so that a flow that never returns gives code 99 instead of stalling
    // the whole run. The outcome comes back as a code, because an expectation that fails in the
    // child would not be recorded here.
    const int code = test::inChild([&] {
        try {
            createNote(state, catalog, dialogs, "phone");
            return 1;
        } catch (const PlatformError& e) {
            return std::string(e.what()) == "I/O error 36" ? test::ChildPassed : 2;
        }
    });
    EXPECT_EQ(code, test::ChildPassed) << "1: created, 2: wrong message, 99: hung";
    EXPECT_EQ(readFile("korvani.ini"), initialIni);
    EXPECT_EQ(readFile("dbase.dat"), index);
}

// A keyword longer than a record holds is cut where a character ends, the user is told what it
// became, and the list shows from then on what the next start lists.
enum class Entry { CreateNew, AddToNote, Rename };

// typed is what the user enters, kept is what must reach both the index and the list, and message
// is the one dialog that has to tell of the cut.
struct LongKeyword {
    const char* name;
    int codePage;
    Entry entry;
    std::string typed;
    std::string kept;
    std::string message;
};

void PrintTo(const LongKeyword& c, std::ostream* os) {
    *os << c.name;
}

class LongKeywordIsCut : public KeywordOperations,
                         public ::testing::WithParamInterface<LongKeyword> {};

TEST_P(LongKeywordIsCut, WhenEnteredAndTheUserIsTold) {
    const LongKeyword& c = GetParam();
    const test::CodePageScope scope(c.codePage);
    // SetUp has already started with the default code page. For another one the start is repeated,
    // after codePageAsked is set, so that the catalog is loaded under it.
    if (c.codePage != TextEncoding::Default) {
        state.codePageAsked = c.codePage;
        startUp(state, catalog);
    }
    int row = -1;
    switch (c.entry) {
        case Entry::CreateNew:
            row = create(c.typed);
            break;
        case Entry::AddToNote:
            // Adding gives a position, while the checks below work on rows, so it is converted
            // here.
            row = catalog.rowOfPosition(addToNote("0", c.typed));
            break;
        case Entry::Rename:
            // The lambda plays the rename dialog: it puts the full text into the catalog at the
            // row it is given. renameKeyword then has to cut it, tell the user and write the
            // record.
            row = renameKeyword(state, catalog, dialogs, create("apple"),
                                [&](int r) { catalog.replaceKeyword(r, c.typed); });
            break;
    }

    ASSERT_GE(row, 0);
    EXPECT_EQ(catalog.keyword(row), c.kept);
    EXPECT_EQ(dialogs.shown, std::vector<Shown>{told(MessageKind::Information, c.message)});
    const std::string index = readFile("dbase.dat");
    // In all three flows the record under test is the last in the file. Added to the
    // introduction's note it carries note number 0; created or renamed it carries 1, the first
    // number drawn.
    EXPECT_EQ(index.substr(index.size() - TKeyRecord::Size),
              recordBytes(c.entry == Entry::AddToNote ? 0 : 1, c.kept));
    std::vector<std::string> listed = keywords();
    std::vector<std::string> restarted = keywordsAfterRestart();
    // Sorted before comparing, because a renamed keyword keeps its row until the next start and
    // the order may differ. The keywords themselves may not.
    std::sort(listed.begin(), listed.end());
    std::sort(restarted.begin(), restarted.end());
    EXPECT_EQ(listed, restarted);
}

// In code page 1252 a character is one byte, so the cut falls at exactly 32, after "Jan". In UTF-8
// the limit can fall inside a character, and that character is then dropped whole, which leaves 31
// or 30 bytes.
INSTANTIATE_TEST_SUITE_P(
    KeywordOperations, LongKeywordIsCut,
    ::testing::Values(
        LongKeyword{"CreateNew1252", 1252, Entry::CreateNew,
                    "Project Apollo meeting notes January 2027", "Project Apollo meeting notes Jan",
                    "The keyword is longer than the index keeps (32 bytes), so it was kept as "
                    "\"Project Apollo meeting notes Jan\"."},
        LongKeyword{"AddToNote1252", 1252, Entry::AddToNote,
                    "Project Apollo meeting notes January 2027", "Project Apollo meeting notes Jan",
                    "The keyword is longer than the index keeps (32 bytes), so it was kept as "
                    "\"Project Apollo meeting notes Jan\"."},
        LongKeyword{"Rename1252", 1252, Entry::Rename, "Project Apollo meeting notes January 2027",
                    "Project Apollo meeting notes Jan",
                    "The keyword is longer than the index keeps (32 bytes), so it was kept as "
                    "\"Project Apollo meeting notes Jan\"."},
        // 31 bytes: the next letter would end at byte 33.
        LongKeyword{"CreateNewCyrillicUtf8", 65001, Entry::CreateNew,
                    "Телефонный справочник отдела кадров", "Телефонный справ",
                    "The keyword is longer than the index keeps (32 bytes), so it was kept as "
                    "\"Телефонный справ\"."},
        LongKeyword{"RenameCyrillicUtf8", 65001, Entry::Rename,
                    "Телефонный справочник отдела кадров", "Телефонный справ",
                    "The keyword is longer than the index keeps (32 bytes), so it was kept as "
                    "\"Телефонный справ\"."},
        // 30 bytes: three to a character.
        LongKeyword{"AddToNoteJapaneseUtf8", 65001, Entry::AddToNote,
                    "日本語のキーワードはとても長いです", "日本語のキーワードは",
                    "The keyword is longer than the index keeps (32 bytes), so it was kept as "
                    "\"日本語のキーワードは\"."}),
    [](const auto& c) { return std::string(c.param.name); });

// The cut keyword is the one that has to be new.
TEST_F(KeywordOperations, ALongKeywordWhoseCutExistsIsRefused) {
    // Both passes use the same directory, and the second starts up with the first one's records
    // still in the index. The kept texts differ, so creating the second is not refused.
    for (const int codePage : {1252, 65001}) {
        SCOPED_TRACE(codePage);
        const test::CodePageScope scope(codePage);
        state.codePageAsked = codePage;
        startUp(state, catalog);
        const std::string kept =
            codePage == 1252 ? "Project Apollo meeting notes Jan" : "Телефонный справ";
        const std::string typed = codePage == 1252 ? "Project Apollo meeting notes January 2027"
                                                   : "Телефонный справочник отдела кадров";
        create(kept);
        const std::string index = readFile("dbase.dat");
        // Drops the two refusals of the first pass, which would otherwise be compared again in the
        // second.
        dialogs.shown.clear();

        EXPECT_FALSE(createNote(state, catalog, dialogs, typed));
        EXPECT_FALSE(addKeywordToNote(state, catalog, dialogs, "0", typed));

        // The refusal is the only message. The user is not told of a cut for a keyword that was
        // not stored.
        EXPECT_EQ(dialogs.shown, (std::vector<Shown>{Exists, Exists}));
        EXPECT_EQ(readFile("dbase.dat"), index);
    }
}

// Note 1 has apple, apricot and cherry (two of them on neighbouring rows, so a walk that skips
// the row after a deletion shows); banana and damson have notes of their own.
struct DeleteCase {
    const char* name;
    // One answer for each question that should be asked; the number of answers is also the number
    // of questions expected.
    std::vector<bool> answers;
    std::vector<std::string> remaining;
    // Positions in the index that must hold the marker afterwards. They serve as subscripts into
    // the records of the test.
    std::vector<int> markedPositions;
    std::int32_t freeSlot;
    bool noteKept;
};

void PrintTo(const DeleteCase& c, std::ostream* os) {
    *os << c.name;
}

class DeleteFromMainWindow : public KeywordOperations,
                             public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteFromMainWindow, RemovesWhatTheAnswersSay) {
    const DeleteCase& c = GetParam();
    create("apple");            // note 1, position 1
    addToNote("1", "apricot");  // position 2
    addToNote("1", "cherry");   // position 3
    create("banana");           // note 2, position 4
    create("damson");           // note 3, position 5
    // A record's subscript equals its position in the file, which lets the expected index be built
    // further down by putting the marker at the listed positions.
    std::vector<std::string> records = {intro,
                                        recordBytes(1, "apple"),
                                        recordBytes(1, "apricot"),
                                        recordBytes(1, "cherry"),
                                        recordBytes(2, "banana"),
                                        recordBytes(3, "damson")};
    ASSERT_EQ(readFile("dbase.dat"),
              records[0] + records[1] + records[2] + records[3] + records[4] + records[5]);
    for (bool answer : c.answers) {
        dialogs.script({answer});
    }

    deleteKeyword(state, catalog, dialogs, rowOf("cherry"));

    std::vector<Shown> questions = {asked(MessageKind::Information, deleteText("cherry")),
                                    asked(MessageKind::Information, NoteQuestionText)};
    // A No to the first question must end the flow, so with a single answer the second question is
    // cut from the expectation.
    questions.resize(c.answers.size());
    EXPECT_EQ(dialogs.shown, questions);
    // Enter answers the first question Yes and the second No.
    const DefaultAnswer defaults[] = {DefaultAnswer::Yes, DefaultAnswer::No};
    for (std::size_t i = 0; i < dialogs.shown.size(); ++i) {
        EXPECT_EQ(dialogs.shown[i].style.byDefault, defaults[i]) << i;
        EXPECT_EQ(dialogs.shown[i].style.escape, EscapeAnswer::No) << i;
    }
    EXPECT_EQ(keywords(), c.remaining);
    for (int p : c.markedPositions) {
        records[p] = Marker;
    }
    std::string index;
    for (const auto& r : records) {
        index += r;
    }
    EXPECT_EQ(readFile("dbase.dat"), index);
    EXPECT_EQ(catalog.cache().freeSlot, c.freeSlot);
    EXPECT_EQ(fs::exists("1.dbs"), c.noteKept);
    EXPECT_EQ(fs::exists("trash/1.dbs"), !c.noteKept);  // never gone by one answer
    // banana's note belongs to another keyword and must survive every combination of answers.
    EXPECT_TRUE(fs::exists("2.dbs"));
    EXPECT_EQ(keywordsAfterRestart(), c.remaining);
}

// Yes to both removes every keyword of note 1, and the file keeps its length with markers at 1, 2
// and 3. Of the three freed places freeSlot holds just one, 2. Yes and No marks cherry alone, at
// position 3. After No nothing is free, which is -1.
INSTANTIATE_TEST_SUITE_P(
    KeywordOperations, DeleteFromMainWindow,
    ::testing::Values(
        DeleteCase{"YesYes", {true, true}, {"banana", "damson", IntroKeyword}, {1, 2, 3}, 2, false},
        DeleteCase{"YesNo",
                   {true, false},
                   {"apple", "apricot", "banana", "damson", IntroKeyword},
                   {3},
                   3,
                   true},
        DeleteCase{"No",
                   {false},
                   {"apple", "apricot", "banana", "cherry", "damson", IntroKeyword},
                   {},
                   -1,
                   true}),
    [](const auto& c) { return std::string(c.param.name); });

const std::string TrashFailedText =
    "could not be moved to the trash. Delete it for good? If you select no, the note and its "
    "other keywords are kept.";

struct NoTrashCase {
    const char* name;
    bool trashRefuses;  // a trash that takes nothing, or none at all
    bool forGood;       // the answer to deleting for good
};

void PrintTo(const NoTrashCase& c, std::ostream* os) {
    *os << c.name;
}

class DeleteWithoutATrash : public KeywordOperations,
                            public ::testing::WithParamInterface<NoTrashCase> {};

// Where the trash cannot take the note, it goes for good only on a further Yes, which Enter is
// not; No keeps the note and its other keywords.
TEST_P(DeleteWithoutATrash, AsksBeforeDeletingForGood) {
    // Two ways to have no trash: an object that turns the note down, and no object at all. Both
    // have to lead to the same further question.
    if (GetParam().trashRefuses) {
        trash.refuse = true;
    } else {
        state.trash = nullptr;
    }
    create("apple");            // note 1
    addToNote("1", "apricot");  // its other keyword
    writeFile("1.dbs", "kept text\r\n");
    // The answers in order: delete the keyword, delete its note and other keywords, delete the
    // file for good.
    dialogs.script({true, true, GetParam().forGood});

    deleteKeyword(state, catalog, dialogs, rowOf("apple"));

    const std::string path = fs::current_path().string() + "/1.dbs";
    // Fatal, because the lines below read the third entry.
    ASSERT_EQ(dialogs.shown.size(), 3u);
    EXPECT_EQ(dialogs.shown[2],
              asked(MessageKind::Warning, "The note file " + path + " " + TrashFailedText));
    EXPECT_EQ(dialogs.shown[2].style.byDefault, DefaultAnswer::No);
    EXPECT_FALSE(fs::exists("trash/1.dbs"));
    if (GetParam().forGood) {
        EXPECT_FALSE(fs::exists("1.dbs"));
        EXPECT_EQ(keywordsAfterRestart(), std::vector<std::string>{IntroKeyword});
    } else {
        EXPECT_EQ(readFile("1.dbs"), "kept text\r\n");
        // The last No spares the note and apricot, but apple stays deleted: it was confirmed by
        // the first answer.
        EXPECT_EQ(keywordsAfterRestart(), (std::vector<std::string>{"apricot", IntroKeyword}));
    }
}

INSTANTIATE_TEST_SUITE_P(KeywordOperations, DeleteWithoutATrash,
                         ::testing::Values(NoTrashCase{"RefusingTrashNo", true, false},
                                           NoTrashCase{"RefusingTrashYes", true, true},
                                           NoTrashCase{"NoTrashNo", false, false}),
                         [](const auto& c) { return std::string(c.param.name); });

// No to the note question on a note's only keyword: the text stays, is said to stay, and is
// found by Global Search under its file name until a keyword files it again.
TEST_F(KeywordOperations, ANoteLeftWithoutKeywordsIsToldFoundAndFiledAgain) {
    create("apple");  // note 1
    create("banana");
    writeFile("1.dbs", "Orchard rota\r\n");
    dialogs.script({true, false});
    deleteKeyword(state, catalog, dialogs, rowOf("apple"));
    // The last entry is a message and not a question, so two scripted answers are enough for three
    // dialogs.
    EXPECT_EQ(dialogs.shown,
              (std::vector<Shown>{
                  asked(MessageKind::Information, deleteText("apple")),
                  asked(MessageKind::Information, NoteQuestionText),
                  told(MessageKind::Information,
                       "No keyword points to the note 1.dbs now. Global Search still finds it by "
                       "a word of its text, listed as \"(no keyword) 1.dbs\"; open it from there "
                       "and add a keyword to file it again.")}));
    EXPECT_EQ(readFile("1.dbs"), "Orchard rota\r\n");

    const SearchResult found = globalSearch(state, catalog, "rota");
    ASSERT_EQ(found.rows.size(), 1u);
    EXPECT_EQ(found.rows[0].keyword, "(no keyword) 1.dbs");
    EXPECT_EQ(found.rows[0].noteNumber, 1);

    // Filing the note again replaces its "(no keyword)" row: the same search still gives one row,
    // now under the keyword.
    addToNote("1", "orchard");
    const SearchResult filed = globalSearch(state, catalog, "rota");
    ASSERT_EQ(filed.rows.size(), 1u);
    EXPECT_EQ(filed.rows[0].keyword, "orchard");
    EXPECT_EQ(filed.rows[0].noteNumber, 1);
}

TEST_F(KeywordOperations, FlowsOnARowThatIsNotThereFailBeforeAskingAnything) {
    bool dialogShown = false;
    const auto dialog = [&](int) { dialogShown = true; };
    // The nearest invalid rows on either side: one before the first and one past the last.
    for (int row : {-1, catalog.count()}) {
        SCOPED_TRACE(row);
        // EXPECT_THROW checks the type only. The inner handler compares the text and throws the
        // same exception on, so that the outer macro still sees it.
        EXPECT_THROW(
            try { deleteKeyword(state, catalog, dialogs, row); } catch (const ListIndexError& e) {
                EXPECT_STREQ(e.what(), "List index out of bounds");
                throw;
            },
            ListIndexError);
        EXPECT_THROW(renameKeyword(state, catalog, dialogs, row, dialog), ListIndexError);
    }
    // This flow takes a position instead of a row. Only position 0 exists here, so 7 belongs to no
    // keyword.
    EXPECT_THROW(deleteNoteKeyword(state, catalog, dialogs, 7), ListIndexError);

    EXPECT_FALSE(dialogShown);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(readFile("dbase.dat"), intro);
}

// work starts in row 2 and is in row 4 once apple and banana are listed, but its position stays 2.
// A flow that took the number for a row would hit another keyword.
TEST_F(KeywordOperations, KeywordAddedInANoteIsDeletedByItsPositionAfterRowsMoved) {
    create("phone");
    const std::int32_t work = addToNote("1", "work");
    EXPECT_EQ(work, 2);
    EXPECT_EQ(readFile("dbase.dat"), intro + recordBytes(1, "phone") + recordBytes(1, "work"));
    EXPECT_EQ(readFile("korvani.ini"), iniWithCounter(1));
    EXPECT_FALSE(fs::exists("2.dbs"));

    create("apple");  // both sort before work and push it down
    create("banana");
    // The first call is answered No and must change nothing; the second, answered Yes, deletes.
    dialogs.script({false, true});

    EXPECT_FALSE(deleteNoteKeyword(state, catalog, dialogs, work));
    EXPECT_EQ(catalog.count(), 5);
    EXPECT_TRUE(deleteNoteKeyword(state, catalog, dialogs, work));

    // Only the question about the keyword appears, once for each call. Deleting from within a note
    // does not offer to delete the note, so 1.dbs has to remain.
    EXPECT_EQ(dialogs.shown,
              std::vector<Shown>(2, asked(MessageKind::Information, deleteText("work"))));
    EXPECT_EQ(keywords(), (std::vector<std::string>{"apple", "banana", IntroKeyword, "phone"}));
    EXPECT_EQ(readFile("dbase.dat"), intro + recordBytes(1, "phone") + Marker +
                                         recordBytes(2, "apple") + recordBytes(3, "banana"));
    EXPECT_TRUE(fs::exists("1.dbs"));
}

// The renamed entry stays in row 0 although zebra sorts last, and its record is rewritten where it
// was. The sorted order returns when the index is loaded anew.
TEST_F(KeywordOperations, RenameKeepsTheRowUntilTheNextStart) {
    create("apple");
    create("banana");
    const int row = rowOf("apple");

    const int selected = renameKeyword(state, catalog, dialogs, row,
                                       [&](int r) { catalog.replaceKeyword(r, "zebra"); });

    EXPECT_EQ(selected, row);
    EXPECT_EQ(keywords(), (std::vector<std::string>{"zebra", "banana", IntroKeyword}));
    EXPECT_EQ(readFile("dbase.dat"), intro + recordBytes(1, "zebra") + recordBytes(2, "banana"));
    EXPECT_EQ(keywordsAfterRestart(), (std::vector<std::string>{"banana", IntroKeyword, "zebra"}));
}

// An empty keyword is refused when a note is created, but a rename accepts it without a message
// and stores it.
TEST_F(KeywordOperations, RenameToEmptyStoresLengthZero) {
    const int row = create("apple");

    renameKeyword(state, catalog, dialogs, row, [&](int r) { catalog.replaceKeyword(r, ""); });

    EXPECT_EQ(catalog.keyword(row), "");
    EXPECT_EQ(readFile("dbase.dat"), intro + recordBytes(1, ""));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(KeywordOperations, RenameThatChangesNothingWritesNothing) {
    const int row = create("apple");
    const std::string index = readFile("dbase.dat");
    CountingFileOps counting;
    // Put in place after create, so that only the renames are counted.
    state.fs = &counting;

    // A dialog that leaves the catalog alone stands for Cancel. The next call puts the same text
    // back, which must count as no change either.
    renameKeyword(state, catalog, dialogs, row, [](int) {});  // cancelled
    renameKeyword(state, catalog, dialogs, row, [&](int r) { catalog.replaceKeyword(r, "apple"); });

    EXPECT_EQ(counting.opens, 0);
    EXPECT_EQ(counting.writes, 0);
    EXPECT_EQ(readFile("dbase.dat"), index);
}

TEST_F(KeywordOperations, RenameToTheMarkerIsRefusedAndTheOldKeywordStays) {
    const int row = create("apple");
    const std::string index = readFile("dbase.dat");

    const int selected = renameKeyword(state, catalog, dialogs, row,
                                       [&](int r) { catalog.replaceKeyword(r, "xxxxx"); });

    EXPECT_EQ(selected, row);
    // The dialog had already put xxxxx into the catalog, so the flow has to restore the old
    // keyword there, besides not writing it.
    EXPECT_EQ(catalog.keyword(row), "apple");
    EXPECT_EQ(dialogs.shown, std::vector<Shown>{MarkerRefused});
    EXPECT_EQ(readFile("dbase.dat"), index);
}

TEST_F(KeywordOperations, IndexWriteFailureStopsCreateNewWithTheCounterAdvanced) {
    const std::string index = readFile("dbase.dat");
    FullIndexFileOps full;
    state.fs = &full;

    EXPECT_THROW(
        try { createNote(state, catalog, dialogs, "phone"); } catch (const PlatformError& e) {
            EXPECT_STREQ(e.what(), "Disk full");
            throw;
        },
        PlatformError);

    // The counter is stored before the index record is written, so a failure in between costs a
    // number but cannot lead to one being given out twice. Neither a listed keyword nor a note
    // file may be left behind.
    EXPECT_EQ(readFile("korvani.ini"), iniWithCounter(1));
    EXPECT_EQ(readFile("dbase.dat"), index);
    EXPECT_EQ(catalog.count(), 1);
    EXPECT_FALSE(fs::exists("1.dbs"));
}

// A network file system may report a failed close for a record that did arrive: the keyword
// is listed as the file holds it, and the next change does not write it twice.
TEST_F(KeywordOperations, AFailedCloseAfterTheRecordArrivedIsNoLostKeyword) {
    test::FailingFileOps closing;
    // Only closing the index fails. The record itself is written, so the flow must not take the
    // error for a lost keyword.
    closing.failOn(test::FailingFileOps::Call::Close, EIO);
    closing.onPathsWith("dbase.dat");
    state.fs = &closing;

    const int row = create("phone");
    EXPECT_EQ(catalog.keyword(row), "phone");
    EXPECT_TRUE(fs::exists("1.dbs"));
    // If phone were still held as unwritten, this second change would write it again, and the file
    // would have a record too many.
    create("smith");
    EXPECT_EQ(readFile("dbase.dat"), intro + recordBytes(1, "phone") + recordBytes(2, "smith"));
    EXPECT_EQ(keywords(), keywordsAfterRestart());
}

TEST_F(KeywordOperations, ARenameThatWasNotWrittenKeepsTheOldKeywordListed) {
    const int row = create("apple");
    const std::string index = readFile("dbase.dat");
    FullIndexFileOps full;
    state.fs = &full;
    try {
        renameKeyword(state, catalog, dialogs, row,
                      [&](int r) { catalog.replaceKeyword(r, "zebra"); });
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_STREQ(e.what(), "Disk full");
    }
    // The catalog already held zebra when the write failed. It has to go back to apple, or the
    // list would show a keyword that the next start does not know.
    EXPECT_EQ(catalog.keyword(row), "apple");
    EXPECT_EQ(readFile("dbase.dat"), index);
}

// Loading the index again after another program's change keeps a renamed row's place, and a
// keyword cut when it was entered stays as it was cut.
TEST_F(KeywordOperations, AReloadKeepsRenamedRowsAndCutKeywords) {
    create("apple");
    // 40 letters are cut to 32; the list further down expects them that way after the reload.
    create(std::string(40, 'k'));
    const int renamed = renameKeyword(state, catalog, dialogs, rowOf("apple"),
                                      [&](int r) { catalog.replaceKeyword(r, "zebra"); });
    ASSERT_EQ(renamed, 0);
    // The record is appended by another process, as a second program would do it. The stream is a
    // temporary that closes at the end of its statement, so the bytes are in the file before the
    // child returns.
    ASSERT_EQ(test::inChild([] {
                  std::ofstream("dbase.dat", std::ios::binary | std::ios::app)
                      << recordBytes(9, "banana");
                  return test::ChildPassed;
              }),
              test::ChildPassed);

    // Creating has to notice the foreign record and load the index again first. banana then holds
    // position 3 and cherry goes to 4, while zebra keeps row 0 and the other rows are sorted.
    create("cherry");
    EXPECT_EQ(keywords(), (std::vector<std::string>{"zebra", "banana", "cherry", IntroKeyword,
                                                    std::string(32, 'k')}));
    EXPECT_EQ(readFile("dbase.dat"), intro + recordBytes(1, "zebra") +
                                         recordBytes(2, std::string(32, 'k')) +
                                         recordBytes(9, "banana") + recordBytes(3, "cherry"));
}

TEST_F(KeywordOperations, CreateNewAfterAStartUpThatNeverOpenedTheSettingsFails) {
    state.settings.reset();
    try {
        createNote(state, catalog, dialogs, "phone");
        FAIL() << "no counter to draw from";
    } catch (const PlatformError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + state.settingsPath());
    }
    EXPECT_EQ(catalog.count(), 1);
}

// A counter at the top, stored or reached by skipping note files, is refused before anything
// is written: the next note would otherwise be -2147483648.
TEST_F(KeywordOperations, ACounterThatCannotGrowIsRefusedAndNothingIsWritten) {
    for (const bool skipping : {false, true}) {
        SCOPED_TRACE(skipping ? "reached by skipping" : "stored");
        // Stored, the counter is already the largest 32-bit signed value. Skipping, it is one
        // below, and the file with the last number takes the only one left.
        const std::string ini = iniWithCounter(skipping ? 2147483646 : 2147483647);
        writeFile("korvani.ini", ini);
        if (skipping) {
            writeFile("2147483647.dbs", "keep me");
        }
        try {
            createNote(state, catalog, dialogs, "phone");
            FAIL() << "a note was made past the top";
        } catch (const PlatformError& e) {
            // Both passes give the same text: when skipping, the message names the number that was
            // reached, while the settings file still holds 2147483646.
            EXPECT_EQ(std::string(e.what()),
                      "The note counter in korvani.ini (filecount=2147483647) cannot grow "
                      "further, so no new note can be made.");
        }
        EXPECT_EQ(readFile("korvani.ini"), ini);
        EXPECT_EQ(readFile("dbase.dat"), intro);
        EXPECT_FALSE(std::filesystem::exists("-2147483648.dbs"));
        // The introduction has to remain the only keyword, so that the second pass begins from the
        // same index as the first.
        EXPECT_EQ(keywordsAfterRestart(), std::vector<std::string>{IntroKeyword});
    }
}

// Needs no files, hence no fixture. The length is checked on its own because the run of blanks
// inside the text is easy to change without noticing.
TEST(KeywordOperationsMessages, NoteQuestionIsOneTextOf210Characters) {
    EXPECT_EQ(Messages::noteQuestion(), NoteQuestionText);
    EXPECT_EQ(Messages::noteQuestion().size(), 210u);
    EXPECT_EQ(Messages::deleteQuestion("a b"), "Are you sure you want to delete \"a b\" ?");
}

}  // namespace
}  // namespace korvani
