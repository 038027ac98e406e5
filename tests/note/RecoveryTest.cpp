/*
 * Tests the recovery copies that hold unsaved text outside the collection: how they are written
 * and read, how they are offered, how an interrupted save is finished, and whose folders are
 * refused. The fixture keeps the collection in one temporary folder and the copies below another.
 * A test usually opens a note, calls textChanged and then keepCopy, and looks at the folder afresh
 * through copies(). Replacing the note object without saving stands for a run that ended. Steps
 * that need another user, a mount or captured standard error run in a child process whose exit
 * code tells the outcome.
 */
#include "note/Recovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sched.h>
#include <sys/mount.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "collection/StartUp.h"
#include "note/OpenNote.h"
#include "storage/NoteFile.h"
#include "storage/RecordFile.h"
#include "support/ChildProcess.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

using test::asked;
using test::readFile;
using test::ScriptedDialogs;
using test::told;
using test::writeFile;
using namespace std::string_literals;

// Uses lstat, so a symbolic link would be judged itself and not its target. The mask keeps the
// set-id and sticky bits beside the permissions, so a comparison with 0700 also demands that none
// of those is set.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Note 5 has the keywords smith and phone, note 6 photo; copies go to a folder of their own
// outside the collection.
class RecoveryTest : public ::testing::Test {
protected:
    // The records are out of alphabetical order, smith before phone. Where a test expects
    // \"phone\" and \"smith\", the order therefore comes from the program's sorting and not from
    // the index file.
    void SetUp() override {
        std::string index;
        for (const TKeyRecord& r : {TKeyRecord{0, IntroKeyword}, TKeyRecord{5, "smith"},
                                    TKeyRecord{6, "photo"}, TKeyRecord{5, "phone"}}) {
            const auto bytes = r.encode();
            index.append(bytes.begin(), bytes.end());
        }
        writeFile("dbase.dat", index);
        writeFile("5.dbs", "John 555-0142\r\n");
        writeFile("6.dbs", "summer");
        ASSERT_EQ(startUp(state, catalog), 0);
        // The folder is named here but not created; the first copy written makes it.
        state.recoveryDir = folder();
    }

    std::string folder() const { return state_.path() + "/korvani/recovery"; }
    // Worked out anew at each call from the folder on disk, as copies() also reads the recovery
    // folder anew, so neither hands back an older state.
    Recovery::Collection collection() const { return Recovery::identify(dir_.path()); }
    std::vector<RecoveryCopy> copies() const { return Recovery::copiesOf(folder(), collection()); }

    OpenNote& open(const std::string& number = "5") {
        note.emplace(state, catalog, dialogs, number, openedBy);
        text = note->open();
        return *note;
    }

    test::TempDir dir_;
    test::ScopedChdir into_{dir_.path()};
    // Easily mixed up with the next member: state_ is the temporary folder above the copies, state
    // is the run state.
    test::TempDir state_;
    RunState state;
    KeyCatalog catalog;
    ScriptedDialogs dialogs;
    std::optional<OpenNote> note;
    std::string openedBy;  // the keyword open() opens the note by
    std::string text;
};

TEST_F(RecoveryTest, ACopyKeepsTheTextBytesAndTheStampInAPrivateFolderOutsideTheCollection) {
    static constexpr char raw[] = "line\r\n\0\xe9\xff end";
    // The length is given because building from the bare array would stop at the first NUL and
    // keep just the first line. The 1 taken off is the literal's own closing NUL.
    const std::string bytes(raw, sizeof raw - 1);  // a NUL and high bytes inside
    open("5").textChanged();
    note->keepCopy(bytes);

    const auto kept = copies();
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0].text, bytes);
    EXPECT_EQ(kept[0].note, "5");
    EXPECT_EQ(kept[0].collection, collection().path);
    // Nothing has written to the note since it was opened, so the stamp in the copy must equal the
    // one the file has now.
    EXPECT_EQ(kept[0].stamp, FileStamp::ofPath(FileOps::system(), dir_.file("5.dbs")));
    EXPECT_EQ(modeOf(folder()), 0700U);
    EXPECT_EQ(modeOf(kept[0].file), 0600U);
    // Nothing lies beside the copy, nothing new in the collection.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 1);
    EXPECT_FALSE(std::filesystem::exists(dir_.file(".korvani")));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(RecoveryTest, CopiesAreTheirCollectionsOnlyAndAnythingElseInTheFolderIsPassedBy) {
    test::TempDir other;
    const auto elsewhere = Recovery::identify(other.path());
    Recovery::write(folder(), elsewhere, {elsewhere.path, "5", {}, "other", false, {}});
    Recovery::write(folder(), collection(), {collection().path, "6", {}, "mine", false, {}});
    // A copy that is cut short, and one naming another note than its file does.
    writeFile(Recovery::copyPath(folder(), collection(), "7"), "korvani recovery 2\ncollect");
    Recovery::write(folder(), collection(), {collection().path, "8", {}, "stray", false, {}});
    // The copy made for note 8 now lies under note 5's name. Its content is whole, so what rules
    // it out is that name and content disagree.
    std::filesystem::rename(Recovery::copyPath(folder(), collection(), "8"),
                            Recovery::copyPath(folder(), collection(), "5"));

    // Half-written copies: one a kill left long ago, one being written now.
    const std::string stale = Recovery::copyPath(folder(), collection(), "9") + ".77.tmp";
    const std::string fresh = Recovery::copyPath(folder(), collection(), "10") + ".78.tmp";
    writeFile(stale, "korvani recovery 1\n");
    writeFile(fresh, "korvani recovery 1\n");
    // The first entry leaves the access time alone and the second sets the modification time an
    // hour back. The age of a half-written copy decides whether it is removed, so the fresh one
    // must survive.
    const timespec longAgo[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), longAgo, 0), 0);

    const auto kept = copies();
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0].text, "mine");
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_EQ(Recovery::copiesOf(folder(), elsewhere).size(), 1U);
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(Recovery::copiesOf(state_.file("none"), collection()).empty());
}

// Keep Both saves the typed text as a note of its own: no copy is left to offer it again, and
// the other program's text now shown is the saved one.
TEST_F(RecoveryTest, KeepingBothTextsRemovesTheCopy) {
    open("5").textChanged();
    note->keepCopy("mine");
    ASSERT_EQ(copies().size(), 1U);
    writeFile("5.dbs", "Jane 555-0199, written elsewhere\r\n");
    // The file changed after the note was opened, so the save asks what to do, and this scripts
    // the button that keeps both.
    dialogs.chooseButton(2);
    ASSERT_TRUE(note->save("mine"));
    EXPECT_TRUE(copies().empty());
    // The typed text becomes note 1, a number that no record in the index uses.
    EXPECT_EQ(readFile("1.dbs"), "mine");

    note->textChanged();
    // The window now counts the other program's text as the saved one. Keeping just that text is
    // therefore no change and must leave no copy behind, even after textChanged.
    note->keepCopy("Jane 555-0199, written elsewhere\r\n");
    EXPECT_TRUE(copies().empty());
}

TEST_F(RecoveryTest, SavingAnsweringNoOnClosingAndUndoingToTheSavedTextRemoveTheCopy) {
    open("5").textChanged();
    note->keepCopy("typed");
    ASSERT_EQ(copies().size(), 1U);
    ASSERT_TRUE(note->save("typed"));
    EXPECT_TRUE(copies().empty());
    EXPECT_EQ(readFile("5.dbs"), "typed");

    note->textChanged();
    note->keepCopy("typed more");
    ASSERT_EQ(copies().size(), 1U);
    note->keepCopy("typed");  // back to what was saved
    EXPECT_TRUE(copies().empty());

    note->textChanged();
    note->keepCopy("typed again");
    dialogs.script({false});
    // No means that the text may go: closing is allowed, the copy is removed, and the file keeps
    // what the last save wrote.
    EXPECT_TRUE(note->closeCheck("typed again"));
    EXPECT_TRUE(copies().empty());
    EXPECT_EQ(readFile("5.dbs"), "typed");
    EXPECT_EQ(dialogs.shown, (std::vector{told(MessageKind::Information, "Data Saved"),
                                          asked(MessageKind::Information, "Save Changes ?")}));
}

TEST_F(RecoveryTest, ARecoveredNoteIsChangedAndItsKeptStampGuardsAgainstAChangeMadeSince) {
    open("5").textChanged();
    note->keepCopy("kept text");
    // Taken by value, because the save below removes the file and the second half uses the copy
    // again. With at(), an empty list throws instead of reading past the end.
    RecoveryCopy copy = copies().at(0);

    // The file as it was: the recovered text saves over it without a question.
    note.emplace(state, catalog, dialogs, "5");
    EXPECT_EQ(note->openRecovered(copy), "kept text");
    EXPECT_TRUE(note->modified());
    EXPECT_EQ(note->ties().size(), 2U);
    ASSERT_TRUE(note->save("kept text"));
    EXPECT_TRUE(copies().empty());
    dialogs.shown.clear();

    // Changed by someone else after the copy was kept: the save asks first.
    writeFile("5.dbs", "changed elsewhere");
    // The copy still carries the stamp from before the first save, so it does not match the file
    // as it is now.
    note.emplace(state, catalog, dialogs, "5");
    EXPECT_EQ(note->openRecovered(copy), "kept text");
    dialogs.script({false});
    // Answering No makes the save report failure and leaves the other text in the file.
    EXPECT_FALSE(note->save("kept text"));
    EXPECT_EQ(readFile("5.dbs"), "changed elsewhere");
    EXPECT_EQ(dialogs.shown, (std::vector{asked(MessageKind::Warning,
                                                "The note file " + dir_.path() +
                                                    "/5.dbs was changed by another program "
                                                    "since it was opened or last saved. Replace it "
                                                    "with the text shown here?")}));
}

TEST_F(RecoveryTest, ACopyWhoseNoteFileIsGoneOpensQuietlyAndItsSaveWritesTheNoteAnew) {
    open("6").textChanged();
    note->keepCopy("summer holiday");
    const RecoveryCopy copy = copies().at(0);
    ::unlink("6.dbs");
    note.emplace(state, catalog, dialogs, "6");
    // Opening a note without a file normally shows an error. Here the text comes from the copy, so
    // there is nothing to complain of.
    EXPECT_EQ(note->openRecovered(copy), "summer holiday");
    EXPECT_TRUE(dialogs.shown.empty());
    // There is no text to overwrite, so no question comes up, though the file differs from what
    // the copy was kept against.
    ASSERT_TRUE(note->save("summer holiday"));
    EXPECT_EQ(readFile("6.dbs"), "summer holiday");
    EXPECT_EQ(dialogs.shown, (std::vector{told(MessageKind::Information, "Data Saved")}));
    EXPECT_TRUE(copies().empty());
}

TEST_F(RecoveryTest, OffersComeInTheOrderOfTheFirstKeyword) {
    catalog.insertSorted("zebra", 9, 9);
    std::vector<RecoveryCopy> offers;
    // Given in the reverse of the expected order. The notes sort by phone, photo and zebra; note
    // 12 has no keyword and comes last.
    for (const char* n : {"12", "9", "6", "5"}) {
        offers.push_back({collection().path, n, {}, "", false, {}});
    }
    Recovery::sortForOffer(offers, catalog);
    std::vector<std::string> notes;
    for (const auto& o : offers) {
        notes.push_back(o.note);
    }
    EXPECT_EQ(notes, (std::vector<std::string>{"5", "6", "9", "12"}));
}

// The note is named by the keyword it was opened by while that still points to it, else by
// all that do: the first in the alphabet may be one the user never knew it by.
TEST_F(RecoveryTest, AnOfferNamesTheNoteByTheKeywordItWasOpenedByElseByAllItsKeywords) {
    for (const char* k : {"a1", "a2", "a3", "a4", "a5"}) {
        catalog.insertSorted(k, 7, 20);
    }
    // Put in before b1 to b5, yet it must be counted among the others: the names follow the
    // alphabet, not the order of entry.
    catalog.insertSorted("b6", 8, 30);
    for (const char* k : {"b1", "b2", "b3", "b4", "b5"}) {
        catalog.insertSorted(k, 8, 31);
    }
    // The copy's keyword is used if it still leads to the note; photo leads to note 6, so note 5
    // falls back to its whole list. Up to five keywords are written out. With six, the first four
    // are, and 6 - 4 = 2 are counted. A note without keywords goes by its number.
    const struct {
        const char* note;
        const char* keyword;
        std::string name;
    } cases[] = {
        {"5", "smith", "\"smith\""},
        {"5", "", "filed under \"phone\" and \"smith\""},
        {"5", "photo", "filed under \"phone\" and \"smith\""},  // another note's now
        {"6", "gone", "\"photo\""},
        {"12", "phone", "\"note 12\""},
        {"7", "", "filed under \"a1\", \"a2\", \"a3\", \"a4\" and \"a5\""},
        {"8", "", "filed under \"b1\", \"b2\", \"b3\", \"b4\" and 2 other keywords"},
    };
    for (const auto& c : cases) {
        RecoveryCopy copy{collection().path, c.note, {}, "", false, {}};
        copy.keyword = c.keyword;
        EXPECT_EQ(Recovery::noteName(catalog, copy), c.name) << c.note << " " << c.keyword;
    }
    EXPECT_EQ(Recovery::offerQuestion("\"phone\""),
              "Korvani ended without saving your changes to the note \"phone\". Open the note "
              "with those changes?");
}

// A copy nobody answered for (Cancel at the offer) is asked about when its note is opened:
// Yes opens the note with it, No lets it go and says so, Cancel opens the saved text, and the
// edits made then are kept beside it, never over it.
TEST_F(RecoveryTest, AnUnansweredCopyIsAskedAboutWhenItsNoteOpensAndNeverWrittenOver) {
    // The note is named by smith, the keyword stored in the copy, although the window asking has
    // been opened by phone.
    const std::string question =
        "Changes to the note \"smith\" that Korvani could not save are still kept. Open the note "
        "with those changes? No lets them go; Cancel opens the note as it was saved and keeps "
        "them.";
    for (const Choice choice : {Choice::Yes, Choice::No, Choice::Cancel}) {
        SCOPED_TRACE(static_cast<int>(choice));
        // An earlier run, the note opened by "smith" (not its first keyword), ended unsaved.
        openedBy = "smith";
        open("5").textChanged();
        ASSERT_TRUE(note->keepCopy("John 555-0142\r\nkept"));
        ASSERT_EQ(copies().size(), 1U);
        EXPECT_EQ(copies()[0].keyword, "smith");
        const std::string kept = copies()[0].file;
        // The earlier window is dropped without save or closeCheck, and its copy has to outlive
        // it.
        note.emplace(state, catalog, dialogs, "5", "phone");  // opened by another keyword now

        dialogs.scriptChoices({choice});
        const auto taken = note->askAboutKeptCopies(dialogs);
        ASSERT_FALSE(dialogs.shown.empty());
        EXPECT_EQ(dialogs.shown[0], asked(MessageKind::Information, question));
        // A copy comes back for Yes alone. After No and Cancel the caller goes on with a plain
        // open.
        EXPECT_EQ(taken.has_value(), choice == Choice::Yes);
        switch (choice) {
            case Choice::Yes:
                EXPECT_EQ(note->openRecovered(*taken), "John 555-0142\r\nkept");
                // Written to the same file as before, so that the text taken up is not left behind
                // as a second copy.
                note->keepCopy("John 555-0142\r\nkept, more");  // into the copy taken up
                ASSERT_EQ(copies().size(), 1U);
                EXPECT_EQ(copies()[0].file, kept);
                EXPECT_EQ(copies()[0].text, "John 555-0142\r\nkept, more");
                break;
            case Choice::No:
                EXPECT_EQ(dialogs.shown,
                          (std::vector{asked(MessageKind::Information, question),
                                       told(MessageKind::Information,
                                            "The kept changes to the note \"smith\" were let "
                                            "go.")}));
                EXPECT_TRUE(copies().empty());
                EXPECT_EQ(note->open(), "John 555-0142\r\n");
                break;
            case Choice::Cancel:
                EXPECT_EQ(dialogs.shown.size(), 1U);
                EXPECT_EQ(note->open(), "John 555-0142\r\n");
                note->textChanged();
                note->keepCopy("John 555-0142\r\nnew");
                note->keepCopy("John 555-0142\r\nnewer");
                // Two copies, not three: the first keepCopy picked a new file beside the
                // unanswered one, and the second wrote to that same file again.
                ASSERT_EQ(copies().size(), 2U);
                EXPECT_EQ(Recovery::read(kept).text, "John 555-0142\r\nkept");
                // Saved: the window's own copy goes, the unanswered one stays as it was.
                ASSERT_TRUE(note->save("John 555-0142\r\nnewer"));
                ASSERT_EQ(copies().size(), 1U);
                EXPECT_EQ(copies()[0].file, kept);
                EXPECT_EQ(copies()[0].text, "John 555-0142\r\nkept");
                break;
        }
        // The list was read before the loop began, so removing files does not disturb it. With the
        // note file restored below, the next choice starts from the same state.
        for (const RecoveryCopy& c : copies()) {
            Recovery::remove(c.file);
        }
        writeFile("5.dbs", "John 555-0142\r\n");
        dialogs.shown.clear();
    }
}

// Copies kept beside one another are all offered at the next start, the first kept first, and
// a copy of the version before (no keyword) is still read.
TEST_F(RecoveryTest, CopiesKeptBesideOneAnotherAreAllOfferedTheFirstKeptFirst) {
    const Recovery::Collection c = collection();
    for (const char* kept : {"first", "second", "third"}) {
        // Without a path of its own, each write would go to the file that copyPath names, and the
        // later texts would replace the earlier ones.
        const std::string file = Recovery::freeCopyPath(folder(), c, "5");
        Recovery::write(folder(), c, {c.path, "5", {}, kept, false, {}}, file);
    }
    // The path and the text are preceded by their lengths, which is how either can hold line
    // breaks. Here the 6 after text is the length of summer, while the 6 after note is a number.
    std::string v2 = "korvani recovery 2\ncollection " + std::to_string(c.path.size()) + "\n" +
                     c.path + "\nnote 6\nbase unknown\nborn unknown\nstamp 0 0 0 0 0 0 0 0\n" +
                     "saving no\ntext 6\nsummer";
    writeFile(Recovery::copyPath(folder(), c, "6"), v2);
    auto offers = copies();
    Recovery::sortForOffer(offers, catalog);
    std::vector<std::string> texts;
    for (const RecoveryCopy& o : offers) {
        texts.push_back(o.text);
    }
    // The note's first keyword comes first in the order, so the copies of note 5, under phone, go
    // before that of note 6, under photo. Among copies of one note, the order of keeping decides.
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "second", "third", "summer"}));
    EXPECT_EQ(offers[3].keyword, "");
}

TEST_F(RecoveryTest, ACopyThatCannotBeWrittenStopsNothingAndIsToldOnceOnStandardError) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a private mount namespace needs root";
    }
    // The small file system is mounted over the folder that holds the copies. The collection lies
    // elsewhere and still has room.
    const std::string mount = state_.path();
    // A child, so that neither the mount nor the captured output touches the other tests. Its
    // codes are 1 for a wrong message, 2 for a dialog or a lost mark, and 3 for a failed save.
    EXPECT_EQ(test::inChild([&] {
                  if (!test::mountSmallTmpfs(mount)) {
                      return test::ChildCannotRun;
                  }
                  test::fillDisk(mount);
                  ::testing::internal::CaptureStderr();
                  open("5").textChanged();
                  note->keepCopy("typed on a full disk");
                  note->keepCopy("typed on a full disk, more");
                  const std::string err = ::testing::internal::GetCapturedStderr();
                  const std::string said =
                      "korvani: unsaved changes cannot be kept in a recovery copy: ";
                  // The message must stand at the very start and not occur again from position 1
                  // on, which proves that two failures gave one message. The reason after the
                  // colon is left unchecked.
                  if (err.find(said) != 0 || err.find(said, 1) != std::string::npos) {
                      return 1;
                  }
                  if (!dialogs.shown.empty() || !note->modified()) {
                      return 2;
                  }
                  // A missing copy must not hinder the real save, which writes to the collection.
                  return note->save("typed on a full disk, more") &&
                                 readFile("5.dbs") == "typed on a full disk, more"
                             ? 0
                             : 3;
              }),
              0);
}

// No state folder and no home: the same word on standard error, once, and editing goes on.
TEST_F(RecoveryTest, NoFolderForCopiesIsToldOnceOnStandardError) {
    // Run in a child so that nothing captured or remembered here carries over into another test.
    EXPECT_EQ(test::inChild([&] {
                  state.recoveryDir.clear();
                  ::testing::internal::CaptureStderr();
                  open("5").textChanged();
                  note->keepCopy("typed without a home");
                  note->keepCopy("typed without a home, more");
                  const std::string err = ::testing::internal::GetCapturedStderr();
                  // Compared as a whole, so a second message would fail the test as well.
                  if (err !=
                      "korvani: unsaved changes cannot be kept in a recovery copy: neither "
                      "XDG_STATE_HOME nor HOME names a folder for it; editing goes on\n") {
                      return 1;
                  }
                  return dialogs.shown.empty() && note->modified() ? 0 : 2;
              }),
              0);
}

// The note file as the interrupted write in place found it, and what another program made of it
// since: only what that write itself could have left is written over.
TEST_F(RecoveryTest, AnInterruptedSaveIsFinishedOnlyOverWhatItsOwnWriteCouldHaveLeft) {
    const std::string was = "John 555-0142\r\n";
    const std::string typed = "John 555-0142, moved to the office\r\n";
    // Stands for a write that stopped after 22 of its 36 bytes: the front is the new text, and the
    // 14 bytes left are NULs, the room taken in advance. The next line makes sure that the count
    // is right.
    std::string torn = typed.substr(0, 22) + "\0\0\0\0\0\0\0\0\0\0\0\0\0\0"s;
    ASSERT_EQ(torn.size(), typed.size());
    // In place, as the write does: the file stays the same file.
    const auto inPlace = [](const std::string& bytes) {
        // O_TRUNC without O_CREAT empties the existing file and leaves its identity alone, which a
        // rename would not.
        const int fd = ::open("5.dbs", O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    };
    // The rows to be finished leave the old text, the new text, or a front part of either with
    // NULs up to the new length. Where another program's bytes follow the torn part, the front
    // still fits, but the rest is neither NULs nor the text being saved.
    const struct {
        const char* name;
        std::function<void()> meanwhile;
        bool finished;
    } cases[] = {
        {"untouched", [] {}, true},
        {"torn", [&] { inPlace(torn); }, true},
        {"written in full", [&] { inPlace(typed); }, true},
        {"the old text, lengthened by the room taken",
         [&] { inPlace(was + std::string(typed.size() - was.size(), '\0')); }, true},
        {"another program's text in place", [&] { inPlace("Jane 555-0199\r\n"); }, false},
        {"another program's text after the torn part",
         [&] { inPlace(typed.substr(0, 22) + "Jane 555-0199\r\n"); }, false},
        {"replaced by a sync service with the old text",
         [&] {
             // The bytes are the old ones but the file is another, so the interrupted write cannot
             // have left it, and matching text alone is not enough.
             writeFile("5.tmp", was);
             std::filesystem::rename("5.tmp", "5.dbs");
         },
         false},
        {"removed", [] { ::unlink("5.dbs"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("5.dbs", was);
        FileStamp before;
        RecoveryCopy copy{collection().path, "5", {}, typed, true, {}};
        // One read yields the bytes and the stamp, so both describe the same state of the file.
        // They are what the torn file is compared with later.
        copy.base = NoteFile::readRaw("5.dbs", FileOps::system(), NoteFile::MaxLoadBytes, &before);
        copy.stamp = before;
        Recovery::write(folder(), collection(), copy);
        c.meanwhile();
        // Recorded after the row's change and before the call, so that the branch for unfinished
        // saves can show that the file was left just as it was found, or not brought back if
        // removed.
        const bool there = std::filesystem::exists("5.dbs");
        const std::string now = there ? readFile("5.dbs") : "";
        dialogs.shown.clear();

        const auto left = Recovery::completeInterruptedSaves(copies(), state, catalog, dialogs);
        EXPECT_TRUE(left.others.empty());
        if (c.finished) {
            EXPECT_EQ(readFile("5.dbs"), typed);
            EXPECT_TRUE(copies().empty());
            EXPECT_TRUE(left.overtaken.empty());
            EXPECT_EQ(dialogs.shown,
                      (std::vector{told(MessageKind::Information,
                                        "The note filed under \"phone\" and \"smith\" was "
                                        "being saved when Korvani ended; the save has been "
                                        "completed.")}));
        } else {
            EXPECT_EQ(std::filesystem::exists("5.dbs"), there);
            EXPECT_EQ(there ? readFile("5.dbs") : "", now);
            ASSERT_EQ(left.overtaken.size(), 1U);
            EXPECT_EQ(left.overtaken[0].text, typed);
            EXPECT_EQ(copies().size(), 1U);  // kept, to be offered
            EXPECT_TRUE(dialogs.shown.empty());
            // The copy was kept on purpose; it has to go, or the next row would find two.
            Recovery::remove(left.overtaken[0].file);
        }
    }
    EXPECT_EQ(Recovery::overtakenQuestion("\"phone\""),
              "The note \"phone\" was being saved when Korvani ended, and another program has "
              "changed it since, so the save was not finished. Open the note with the text that "
              "was being saved?");
}

// What the version before kept, named with a hash of the folder's path, with no bytes to tell
// a torn write by: still offered, and its save finished only over a note untouched since.
TEST_F(RecoveryTest, ACopyOfTheVersionBeforeIsStillReadAndItsSaveFinishedOnlyOverAnUntouchedNote) {
    const Recovery::Collection c = collection();
    char prefix[64];
    // The device and inode numbers are converted because the format expects unsigned long long,
    // whatever width the system gives them.
    std::snprintf(prefix, sizeof prefix, "%llx-%llx-cbf29ce484222325-",
                  static_cast<unsigned long long>(c.device),
                  static_cast<unsigned long long>(c.inode));
    // Puts a copy together by hand in the older layout, which has no line for the note's former
    // bytes. The stamp is read when this is called, so the note file must already be in the state
    // the copy is to remember.
    const auto oldCopy = [&](const std::string& n, bool inPlace, const std::string& kept) {
        const FileStamp s = FileStamp::ofPath(FileOps::system(), dir_.file(n + ".dbs"));
        std::ostringstream out;
        out << "korvani recovery 1\ncollection " << c.path.size() << "\n"
            << c.path << "\nnote " << n << "\nstamp 1 " << s.device << ' ' << s.inode << ' '
            << s.size << ' ' << s.seconds << ' ' << s.nanoseconds << ' ' << s.changeSeconds << ' '
            << s.changeNanoseconds << "\nsaving " << (inPlace ? "in-place" : "no") << "\ntext "
            << kept.size() << "\n"
            << kept;
        std::filesystem::create_directories(folder());
        writeFile(folder() + "/" + prefix + n + ".note", out.str());
    };
    oldCopy("5", true, "kept in full\r\n");
    oldCopy("6", true, "summer holiday");
    // Written after the copy took its stamp, so note 6 no longer matches, while note 5 still does
    // and its save can be finished.
    writeFile("6.dbs", "winter, written elsewhere");
    ASSERT_EQ(copies().size(), 2U);

    const auto left = Recovery::completeInterruptedSaves(copies(), state, catalog, dialogs);
    EXPECT_EQ(readFile("5.dbs"), "kept in full\r\n");
    EXPECT_EQ(readFile("6.dbs"), "winter, written elsewhere");
    ASSERT_EQ(left.overtaken.size(), 1U);
    EXPECT_EQ(left.overtaken[0].note, "6");
    // Changed text does not make it another note, so the copy can still be offered for note 6.
    EXPECT_TRUE(Recovery::stillItsNote(left.overtaken[0], state));

    // Taken up in the note window, its next copy is of this version, and the old one goes.
    note.emplace(state, catalog, dialogs, "6");
    note->openRecovered(left.overtaken[0]);
    note->keepCopy("summer holiday, more");
    // One copy shows that the old file went when the new one was written. The path checked next is
    // the one that the present naming gives.
    ASSERT_EQ(copies().size(), 1U);
    EXPECT_EQ(copies()[0].file, Recovery::copyPath(folder(), collection(), "6"));
    EXPECT_EQ(copies()[0].text, "summer holiday, more");
}

// A copy belongs to the folder, not to a path: a bind mount and a rename reach it, a new
// folder where the old one was does not, and its note must still be the one it was kept
// against.
TEST_F(RecoveryTest, CopiesFollowTheFolderByEveryPathAndNoOtherFolderMeetsThem) {
    test::TempDir parent;
    const std::string real = parent.file("kl");
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    // Identified before the moves below and used again after them, to show that the identity does
    // not hang on the path.
    const auto atReal = Recovery::identify(real);
    Recovery::write(folder(), atReal, {real, "5", {}, "typed in kl", false, {}});

    ASSERT_EQ(::symlink(real.c_str(), parent.file("link").c_str()), 0);
    EXPECT_EQ(Recovery::copiesOf(folder(), Recovery::identify(parent.file("link"))).size(), 1U);
    ASSERT_EQ(::rename(real.c_str(), parent.file("kl-moved").c_str()), 0);
    EXPECT_EQ(Recovery::copiesOf(folder(), Recovery::identify(parent.file("kl-moved"))).size(), 1U);
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);  // a new collection at the old path
    // The path is the same, but the directory is a new one, so the text typed in the old
    // collection is not offered here.
    EXPECT_TRUE(Recovery::copiesOf(folder(), Recovery::identify(real)).empty());

    // A condition and not a skip, because the checks above have already run and count for an
    // ordinary user too.
    if (::geteuid() == 0) {
        const std::string bound = parent.file("bound");
        ASSERT_EQ(::mkdir(bound.c_str(), 0700), 0);
        EXPECT_EQ(test::inChild([&] {
                      // The child gets mounts of its own, and these are made private before the
                      // bind mount, so that it does not spread to the rest of the system. Any
                      // refusal is reported as being unable to run, not as a failed test.
                      if (::unshare(CLONE_NEWNS) != 0 ||
                          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                          ::mount(parent.file("kl-moved").c_str(), bound.c_str(), nullptr, MS_BIND,
                                  nullptr) != 0) {
                          return test::ChildCannotRun;
                      }
                      // Kept through the mount, met by the real path, and the other way.
                      const auto viaMount = Recovery::identify(bound);
                      Recovery::write(folder(), viaMount, {bound, "6", {}, "via mount", false, {}});
                      // Each side must see two copies: note 5's, kept by the real path before the
                      // rename, and note 6's, kept just now through the mount.
                      return Recovery::copiesOf(folder(), atReal).size() == 2 &&
                                     Recovery::copiesOf(folder(), viaMount).size() == 2
                                 ? 0
                                 : 1;
                  }),
                  0);
    }
}

TEST_F(RecoveryTest, ACopyWhoseNoteIsNoLongerTheOneItWasKeptAgainstIsKeptAsANewNote) {
    open("5").textChanged();
    note->keepCopy("John 555-0142 and Ann\r\n");
    RecoveryCopy copy = copies().at(0);
    EXPECT_TRUE(Recovery::stillItsNote(copy, state));
    writeFile("5.tmp", "John 555-0142\r\n");  // another file, the same bytes
    std::filesystem::rename("5.tmp", "5.dbs");
    EXPECT_TRUE(Recovery::stillItsNote(copy, state));
    writeFile("5.tmp", "Nothing of John here\r\n");  // another file, other bytes
    std::filesystem::rename("5.tmp", "5.dbs");
    // Neither the file nor its bytes match any more. One of the two is enough, as the replacement
    // with equal bytes above showed.
    EXPECT_FALSE(Recovery::stillItsNote(copy, state));
    ::unlink("5.dbs");
    EXPECT_FALSE(Recovery::stillItsNote(copy, state));

    EXPECT_EQ(Recovery::unmatchedQuestion(copy),
              "Korvani ended without saving text typed into note 5 of " + dir_.path() +
                  ", and that note is no longer the one it was typed into. Keep the text as a "
                  "new note?");
    // Filled in by keepAsNewNote with the row of the new entry; -1 is no row, so a value left
    // unset would show in the catalog check.
    int row = -1;
    const std::string keyword = Recovery::keepAsNewNote(copy, state, catalog, &row);
    EXPECT_TRUE(keyword.starts_with("Recovered text 20")) << keyword;
    EXPECT_EQ(catalog.keyword(row), keyword);
    // The row leads to the note's number and that to its file, so the entry and the text are shown
    // to belong together. Note 5 itself is not brought back.
    EXPECT_EQ(readFile(catalog.noteText(row) + ".dbs"), "John 555-0142 and Ann\r\n");
    EXPECT_FALSE(std::filesystem::exists("5.dbs"));
    EXPECT_TRUE(copies().empty());
}

// Another user's recovery folder, or a file another user put among ours, is never read.
TEST_F(RecoveryTest, AnotherUsersRecoveryFolderOrCopyIsNeverRead) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a second user needs root";
    }
    const std::string planted = Recovery::copyPath(folder(), collection(), "5");
    // Creates the file as a plain user, so that it belongs to someone else. O_EXCL makes this fail
    // if the file is already there, which is why the old one is removed before the second call.
    // Mode 0644 lets us read it, so a refusal is not just a failed open.
    const auto plant = [&] {
        return test::inChild([&] {
            if (!test::becomePlainUser()) {
                return test::ChildCannotRun;
            }
            const std::string bytes =
                "korvani recovery 2\ncollection 1\n/\nnote 5\nbase unknown\n"
                "stamp 0 0 0 0 0 0 0 0\nsaving in-place\ntext 5\nowned";
            const int fd = ::open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            return fd >= 0 && ::write(fd, bytes.data(), bytes.size()) ==
                                  static_cast<ssize_t>(bytes.size())
                       ? 0
                       : 1;
        });
    };
    const std::string refused =
        "Unsaved changes kept in " + folder() +
        " are not read: that folder is not yours alone (another user owns it or may write in it).";
    // The folder open to others: the other user's copy is in it, and nothing is read.
    ASSERT_EQ(::mkdir((state_.path() + "/korvani").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(folder().c_str(), 0733), 0);
    // The mode given to mkdir is cut down by the umask, with 022 to 0711, so it is set again to
    // let others really write.
    ASSERT_EQ(::chmod(folder().c_str(), 0733), 0);
    // The other user has to pass through the outer folder to reach the one below it.
    ASSERT_EQ(::chmod(state_.path().c_str(), 0755), 0);
    ASSERT_EQ(plant(), 0);
    // Caught by hand because the message is compared too, which EXPECT_THROW would not allow.
    try {
        copies();
        ADD_FAILURE() << "read a folder others may write";
    } catch (const Recovery::RefusedFolder& e) {
        EXPECT_EQ(e.what(), refused);
    }
    // Closed again: the other user's file is still passed by.
    ASSERT_EQ(::chmod(folder().c_str(), 0700), 0);
    // The folder is ours alone again, but the file in it still belongs to the other user. It is
    // passed over singly, without refusing the whole folder.
    EXPECT_TRUE(copies().empty());
    EXPECT_EQ(readFile("5.dbs"), "John 555-0142\r\n");

    // A folder of the other user's own.
    ASSERT_EQ(::unlink(planted.c_str()), 0);
    // The mode is still 0700, so the refusal below can rest on the owner alone.
    ASSERT_EQ(::chown(folder().c_str(), test::PlainUser, test::PlainUser), 0);
    ASSERT_EQ(plant(), 0);
    EXPECT_THROW(copies(), Recovery::RefusedFolder);
}

// Renamed while a note is open, the folder is followed; removed, the save says so and where
// the text is kept.
TEST_F(RecoveryTest, ACollectionFolderMovedWhileOpenIsFollowedAndOneRemovedIsSaid) {
    test::TempDir parent;
    const std::string kl = parent.file("kl");
    ASSERT_EQ(::mkdir(kl.c_str(), 0700), 0);
    writeFile(kl + "/5.dbs", "John 555-0142\r\n");
    writeFile(kl + "/6.dbs", "summer");
    // startUp works on the current directory, so the change must come first. This collection has a
    // run state and a catalog of its own, apart from the fixture's, and starts without an index
    // file.
    test::ScopedChdir inKl(kl);
    RunState run;
    KeyCatalog cat;
    ASSERT_EQ(startUp(run, cat), 0);
    run.recoveryDir = folder();
    // An open descriptor stays with the directory through a rename, which a stored path does not.
    // It must be open before the move, and the test closes it itself at the end.
    run.folderFd = ::open(kl.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(run.folderFd, 0);
    OpenNote moved(run, cat, dialogs, "5");
    moved.open();
    moved.textChanged();

    ASSERT_EQ(::rename(kl.c_str(), parent.file("kl-moved").c_str()), 0);
    EXPECT_TRUE(moved.keepCopy("typed after the move"));
    EXPECT_EQ(Recovery::copiesOf(folder(), Recovery::identify(parent.file("kl-moved"))).size(), 1U);
    EXPECT_TRUE(moved.save("typed after the move"));
    EXPECT_EQ(readFile(parent.file("kl-moved/5.dbs")), "typed after the move");
    // The run has taken over the new path, and the index path follows it, so later work goes to
    // the moved folder. The old path must not have been created again.
    EXPECT_EQ(run.startDir, parent.file("kl-moved"));
    EXPECT_EQ(run.indexPath(), parent.file("kl-moved/dbase.dat"));
    EXPECT_FALSE(std::filesystem::exists(kl));

    OpenNote gone(run, cat, dialogs, "6");
    gone.open();
    gone.textChanged();
    // The descriptor stays open, but the directory behind it no longer has a name or any files.
    std::filesystem::remove_all(parent.file("kl-moved"));
    dialogs.shown.clear();
    EXPECT_FALSE(gone.save("typed after the removal"));
    // Identified through the run, since no path leads to the folder any longer.
    const std::string copy = Recovery::copyPath(folder(), Recovery::identify(run), "6");
    EXPECT_EQ(dialogs.shown,
              (std::vector{told(MessageKind::Error,
                                "The collection's folder " + parent.file("kl-moved") +
                                    " was moved or removed while Korvani had it open, and its "
                                    "notes cannot be reached there. Your text is kept in " +
                                    copy +
                                    " and is offered again when the collection is next opened.")}));
    // The save failed, but the text typed last was put in the copy that the message names, and the
    // note stays modified.
    EXPECT_EQ(Recovery::read(copy).text, "typed after the removal");
    EXPECT_TRUE(gone.modified());

    // A note opened then says why it is empty.
    dialogs.shown.clear();
    // Nothing was typed here, so the message ends without naming a copy.
    OpenNote late(run, cat, dialogs, "6");
    EXPECT_EQ(late.open(), "");
    EXPECT_EQ(dialogs.shown,
              (std::vector{told(MessageKind::Error,
                                "The collection's folder " + parent.file("kl-moved") +
                                    " was moved or removed while Korvani had it open, and its "
                                    "notes cannot be reached there.")}));
    ::close(run.folderFd);
}

}  // namespace
}  // namespace korvani
