/*
 * Drives an OpenNote over a real collection folder and checks the recovery copies of its unsaved
 * text: what a copy carries, when it is removed, and how a note is opened again from one. The
 * fixture writes an index and two notes, runs StartUp, and then points state.RecoveryDir into a
 * second temporary folder. Tests usually call open(), textChanged() and keepCopy(), then read the
 * folder back through copies(). Scripted dialogs supply the answers and record what was shown, so
 * a test can also prove that nothing was asked. The cases where no copy can be written run in a
 * child process.
 */
#include "catalogue/Recovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/OpenNote.h"
#include "catalogue/ScriptedDialogs.h"
#include "catalogue/StartUp.h"
#include "storage/RecordFile.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

using test::asked;
using test::readFile;
using test::ScriptedDialogs;
using test::told;
using test::writeFile;

mode_t modeOf(const std::string& path) {
    // lstat looks at the path itself and not at a link's target. The mask keeps the setuid, setgid
    // and sticky bits too, so a comparison with 0700 fails if one of them is set.
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Note 5 has the keywords smith and phone, note 6 photo; copies go to a folder of their own
// outside the collection.
class RecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string index;
        // The records are deliberately not in keyword order, and note 5 stands on both sides of
        // photo: StartUp sorts the list as it loads it. The relative names below land in the
        // collection because into_ has already changed the working directory.
        for (const TKeyRecord& r : {TKeyRecord{0, IntroKeyword}, TKeyRecord{5, "smith"},
                                    TKeyRecord{6, "photo"}, TKeyRecord{5, "phone"}}) {
            const auto bytes = r.encode();
            index.append(bytes.begin(), bytes.end());
        }
        writeFile("dbase.dat", index);
        writeFile("5.dbs", "John 555-0142\r\n");
        writeFile("6.dbs", "summer");
        ASSERT_EQ(StartUp(state, catalog), 0);
        // Set after StartUp, so the tests' own folder stands whatever StartUp left in this field.
        state.RecoveryDir = folder();
    }

    std::string folder() const { return state_.path() + "/korvani/recovery"; }
    Recovery::Collection collection() const { return Recovery::identify(dir_.path()); }
    // Reads the folder afresh at each call, so it shows what is on disk at that moment and not
    // what the open note believes.
    std::vector<RecoveryCopy> copies() const { return Recovery::copiesOf(folder(), collection()); }

    OpenNote& open(const std::string& number = "5") {
        state.CurrentNote = number;
        note.emplace(state, catalog, dialogs);
        text = note->open();
        return *note;
    }

    // The order of these members matters. note is destroyed before the state, catalog and dialogs
    // it was built on, and into_ before dir_, whose path it was given.
    test::TempDir dir_;
    test::ScopedChdir into_{dir_.path()};
    test::TempDir state_;
    RunState state;
    KeyCatalog catalog;
    ScriptedDialogs dialogs;
    std::optional<OpenNote> note;
    std::string text;
};

TEST_F(RecoveryTest, ACopyKeepsTheTextBytesAndTheStampInAPrivateFolderOutsideTheCollection) {
    static constexpr char raw[] = "line\r\n\0\xe9\xff end";
    // The length is given because a string made from the pointer alone would stop at the NUL,
    // after 6 bytes. raw has 14 bytes with the literal's terminator, so 13 are kept.
    const std::string bytes(raw, sizeof raw - 1);  // a NUL and high bytes inside
    open("5").textChanged();
    note->keepCopy(bytes);

    const auto kept = copies();
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0].text, bytes);
    EXPECT_EQ(kept[0].note, "5");
    EXPECT_EQ(kept[0].collection, collection().path);
    // Keeping a copy does not touch 5.dbs, so the stamp taken when the note was opened still
    // equals the file's present one.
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
    // A copy that is cut short, and one claiming another collection under this one's name.
    writeFile(Recovery::copyPath(folder(), collection(), "7"), "korvani recovery 1\ncollect");
    Recovery::write(folder(), elsewhere, {collection().path, "8", {}, "stray", false, {}});

    // Half-written copies: one a kill left long ago, one being written now.
    const std::string stale = Recovery::copyPath(folder(), collection(), "9") + ".77.tmp";
    const std::string fresh = Recovery::copyPath(folder(), collection(), "10") + ".78.tmp";
    writeFile(stale, "korvani recovery 1\n");
    writeFile(fresh, "korvani recovery 1\n");
    // The two .tmp files have the same content and the same form of name, so only age tells them
    // apart. UTIME_OMIT leaves the access time alone, and the modification time goes back 3600
    // seconds. The copies() call below then removes the old file and leaves the new one, which
    // another process might still be writing.
    const timespec longAgo[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), longAgo, 0), 0);

    const auto kept = copies();
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0].text, "mine");
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(fresh));
    // Only "other" counts here. The copy of note 8 was written for elsewhere but carries the path
    // of this collection, so neither of the two lists it.
    EXPECT_EQ(Recovery::copiesOf(folder(), elsewhere).size(), 1U);
    // A recovery folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(Recovery::copiesOf(state_.file("none"), collection()).empty());
}

// Keep Both saves the typed text as a note of its own: no copy is left to offer it again, and
// the other program's text now shown is the saved one.
TEST_F(RecoveryTest, KeepingBothTextsRemovesTheCopy) {
    open("5").textChanged();
    note->keepCopy("mine");
    ASSERT_EQ(copies().size(), 1U);
    writeFile("5.dbs", "Jane 555-0199, written elsewhere\r\n");
    dialogs.chooseButton(2);
    ASSERT_TRUE(note->save("mine"));
    EXPECT_TRUE(copies().empty());
    // The typed text gets a number of its own, 1, which neither note 5 nor note 6 uses.
    EXPECT_EQ(readFile("1.dbs"), "mine");

    // textChanged alone does not make a copy necessary: keepCopy compares its text with the saved
    // one, which is now the other program's, and equal text leaves no copy.
    note->textChanged();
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
    // True means the note may close. The scripted No gives up "typed again", so the copy goes as
    // well and the file stays at the last saved text.
    EXPECT_TRUE(note->closeCheck("typed again"));
    EXPECT_TRUE(copies().empty());
    EXPECT_EQ(readFile("5.dbs"), "typed");
    // One message for the save and one question for the closing: keeping copies, and dropping one
    // after an undo, showed nothing.
    EXPECT_EQ(dialogs.shown, (std::vector{told(MessageKind::Information, "Data Saved"),
                                          asked(MessageKind::Information, "Save Changes ?")}));
}

TEST_F(RecoveryTest, ARecoveredNoteIsChangedAndItsKeptStampGuardsAgainstAChangeMadeSince) {
    open("5").textChanged();
    note->keepCopy("kept text");
    // Held by value, because the first save below removes the file it was read from and the same
    // copy is opened a second time afterwards.
    RecoveryCopy copy = copies().at(0);

    // The file as it was: the recovered text saves over it without a question.
    note.emplace(state, catalog, dialogs);
    EXPECT_EQ(note->openRecovered(copy), "kept text");
    EXPECT_TRUE(note->modified());
    // The keywords smith and phone both point to note 5, so a recovered note is tied to its
    // keywords as an ordinarily opened one is.
    EXPECT_EQ(note->ties().size(), 2U);
    ASSERT_TRUE(note->save("kept text"));
    EXPECT_TRUE(copies().empty());
    dialogs.shown.clear();

    // Changed by someone else after the copy was kept: the save asks first.
    writeFile("5.dbs", "changed elsewhere");
    note.emplace(state, catalog, dialogs);
    EXPECT_EQ(note->openRecovered(copy), "kept text");
    // copy still carries the stamp from before the first save, which the file no longer matches,
    // so save asks. The scripted No makes it return false and leaves the other program's text in
    // place.
    dialogs.script({false});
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
    state.CurrentNote = "6";
    note.emplace(state, catalog, dialogs);
    EXPECT_EQ(note->openRecovered(copy), "summer holiday");
    EXPECT_TRUE(dialogs.shown.empty());
    // A file that is gone does not count as one changed by another program: no question about
    // replacing it comes up, although the copy's stamp has nothing left to match.
    ASSERT_TRUE(note->save("summer holiday"));
    EXPECT_EQ(readFile("6.dbs"), "summer holiday");
    EXPECT_EQ(dialogs.shown, (std::vector{told(MessageKind::Information, "Data Saved")}));
    EXPECT_TRUE(copies().empty());
}

TEST_F(RecoveryTest, OffersComeInTheOrderOfTheFirstKeywordAndNameANoteWithoutOneByNumber) {
    catalog.insertSorted("zebra", 9, 9);
    std::vector<RecoveryCopy> offers;
    // Exactly the reverse of the expected order, so a sort that did nothing would fail.
    for (const char* n : {"12", "9", "6", "5"}) {
        offers.push_back({collection().path, n, {}, "", false, {}});
    }
    Recovery::sortForOffer(offers, catalog);
    std::vector<std::string> names;
    for (const auto& o : offers) {
        names.push_back(Recovery::noteName(catalog, o.note));
    }
    // Note 5 goes by phone, the first of its two keywords in the list. "note 12" would stand
    // before "phone" if the names themselves were compared; it comes last because a note without a
    // keyword follows those that have one.
    EXPECT_EQ(names, (std::vector<std::string>{"phone", "photo", "zebra", "note 12"}));
    EXPECT_EQ(Recovery::offerQuestion("phone"),
              "Korvani ended without saving your changes to the note \"phone\". Open the note "
              "with those changes?");
}

TEST_F(RecoveryTest, ACopyThatCannotBeWrittenStopsNothingAndIsToldOnceOnStandardError) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a private mount namespace needs root";
    }
    const std::string mount = state_.path();
    // The child reports by its return value: 0 when all holds, 1 for a wrong or repeated message,
    // 2 for a dialog or a note no longer marked changed, 3 for a failed save.
    EXPECT_EQ(test::inChild([&] {
                  // Only state_ is covered by the small file system, and folder() lies under it.
                  // The collection in dir_ keeps its room, which is why the save at the end can
                  // still succeed.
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
                  // The output must begin with the message, and a search from position 1 must not
                  // find it again: two failed copies, one report.
                  if (err.find(said) != 0 || err.find(said, 1) != std::string::npos) {
                      return 1;
                  }
                  if (!dialogs.shown.empty() || !note->modified()) {
                      return 2;
                  }
                  return note->save("typed on a full disk, more") &&
                                 readFile("5.dbs") == "typed on a full disk, more"
                             ? 0
                             : 3;
              }),
              0);
}

// No state folder and no home: the same word on standard error, once, and editing goes on.
TEST_F(RecoveryTest, NoFolderForCopiesIsToldOnceOnStandardError) {
    EXPECT_EQ(test::inChild([&] {
                  // The environment is left as it is; the empty RecoveryDir alone brings the
                  // message about the missing folder.
                  state.RecoveryDir.clear();
                  ::testing::internal::CaptureStderr();
                  open("5").textChanged();
                  note->keepCopy("typed without a home");
                  note->keepCopy("typed without a home, more");
                  const std::string err = ::testing::internal::GetCapturedStderr();
                  // Comparing the whole output also proves that the second keepCopy added no line
                  // of its own.
                  if (err != "korvani: unsaved changes cannot be kept in a recovery copy: neither "
                             "XDG_STATE_HOME nor HOME names a folder for it; editing goes on\n") {
                      return 1;
                  }
                  return dialogs.shown.empty() && note->modified() ? 0 : 2;
              }),
              0);
}

}  // namespace
}  // namespace korvani
